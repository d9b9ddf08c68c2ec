#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QWidget>

#include "panels/SidebarTab.h"
#include "text/Outline.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QToolButton;
class SegmentedControl;
class SidebarTableModel;

// The sidebar at a window's left edge: an outline of the document's headings and a browser of
// the text files of one folder. It knows nothing of documents: the window hands it the text,
// the folder and the active file, and it reports clicks back through its signals. Paths are
// absolute file or folder paths.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    // What the table's rows carry beside their text: a heading's level (0 for a file), whether a
    // file is the window's document, whether it is a Markdown file.
    enum Role { LevelRole = Qt::UserRole + 1, ActiveRole, MarkdownRole };

    explicit SidebarView(QWidget *parent = nullptr);
    ~SidebarView() override;

    static const QSet<QString> &supportedExts();

    void updateOutline(QStringView text);
    void reloadFolderFiles();
    // Records the window's document (empty: none); with no folder open yet, adopts its folder.
    void setActiveFile(const QString &path);
    void refreshVisibility();
    // The keys come to the sidebar: to the list, on its current row (the first when none is),
    // or, with no list to show, to the first control that is shown.
    void takeKeys();

    // Switching tabs from outside: selects the segment, refreshes what shows, reloads the table.
    void setActiveTab(SidebarTab tab);
    SidebarTab activeTab() const { return m_activeTab; }

    // Plain assignments for the owner, who reloads afterwards (empty: none).
    void setCurrentFolder(const QString &folder);
    QString currentFolder() const { return m_currentFolder; }
    void setActiveFilePath(const QString &path);
    QString activeFilePath() const { return m_activeFilePath; }

    const QList<OutlineHeading> &headings() const { return m_headings; }
    const QStringList &allFiles() const { return m_allFiles; }
    const QStringList &filteredFiles() const { return m_filteredFiles; }

    SegmentedControl *tabControl() const { return m_tabControl; }
    QWidget *folderHeader() const { return m_folderHeader; }
    QLabel *folderLabel() const { return m_folderLabel; }
    QToolButton *newFileButton() const { return m_newFileButton; }
    QLineEdit *filterField() const { return m_filterField; }
    QWidget *tablePane() const { return m_tablePane; }
    QTableView *tableView() const { return m_tableView; }
    QLabel *emptyLabel() const { return m_emptyLabel; }
    QPushButton *openFolderButton() const { return m_openFolderButton; }
    int filterHeight() const { return m_filterHeight; }
    int folderHeaderHeight() const { return m_folderHeaderHeight; }

signals:
    void headingSelected(const OutlineHeading &heading);
    void fileSelected(const QString &path);
    void openFolderRequested();
    void createFileRequested(const QString &folder);
    // Escape in the empty filter: the user is done with the sidebar and goes back to the text.
    void filteringFinished();
    // Escape in the list or on a button of the sidebar: the same, back to the text.
    void keysReturnRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class SidebarTableModel;

    void setupUI();
    void languageChanged();
    void tabChanged();
    void onOpenFolder();
    void onNewFile();
    void rowClicked(int row);
    void controlTextDidChange();
    void applyFileFilter();
    void reloadTable();
    void layoutChildren();
    bool isActiveFile(const QString &path) const;

    SegmentedControl *m_tabControl = nullptr;
    QWidget *m_folderHeader = nullptr;
    QLabel *m_folderLabel = nullptr;
    QToolButton *m_newFileButton = nullptr;
    QLineEdit *m_filterField = nullptr;
    QWidget *m_tablePane = nullptr; // holds the table (which scrolls itself)
    QTableView *m_tableView = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QPushButton *m_openFolderButton = nullptr;
    int m_filterHeight = 0;       // 0 while hidden, 22 while shown
    int m_folderHeaderHeight = 0; // 0 while hidden, 22 while shown
    SidebarTab m_activeTab = SidebarTab::outline;
    QList<OutlineHeading> m_headings;
    QStringList m_allFiles;
    QStringList m_filteredFiles;
    QString m_currentFolder;
    QString m_activeFilePath;
    QString m_activeFileStandardized; // the active file's clean absolute path, for the highlight

    SidebarTableModel *m_model = nullptr;
};
