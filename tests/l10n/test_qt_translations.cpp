#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

#include "l10n/L10n.h"
#include "l10n/QtTranslations.h"
#include "support/TestSupport.h"

namespace {

// The texts of the text view's context menu, as the toolkit builds it on demand.
QStringList contextMenuTexts()
{
    QPlainTextEdit view;
    view.setPlainText(QStringLiteral("some text"));
    std::unique_ptr<QMenu> menu(view.createStandardContextMenu());
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts.append(action->text());
    }
    return texts;
}

// The label before the folder list of the toolkit's own open panel.
QString openPanelLookInLabel()
{
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
    return label ? label->text() : QString();
}

// The error text of a request to a port on this machine that nobody listens on.
QString refusedConnectionError()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return {};
    const quint16 port = server.serverPort();
    server.close();
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(
        manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))));
    if (!TestSupport::waitUntil([&reply] { return reply->isFinished(); }))
        return {};
    return reply->error() == QNetworkReply::ConnectionRefusedError ? reply->errorString() : QString();
}

class QtTranslationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"qtbase_de.qm", "qtbase_fr.qm", "qtbase_ja.qm"})
            ASSERT_TRUE(QFileInfo::exists(QDir(QtTranslations::installedFolder()).filePath(QLatin1String(name))))
                << name << " is missing from " << QtTranslations::installedFolder().toStdString()
                << " (scripts/setup.sh installs the toolkit's translations)";
    }
    void TearDown() override
    {
        L10n::shared().setLanguage(AppLanguage::en);
        QSettings().remove(QLatin1String(L10n::settingsKey));
    }
};

} // namespace

TEST_F(QtTranslationsTest, EveryLanguageChangeReplacesTheToolkitsTexts)
{
    const struct {
        AppLanguage language;
        const char *undo;      // first item of the text view's context menu
        const char *selectAll; // its last item
        const char *keys;      // Ctrl+Shift+S as a menu shows it
        const char *lookIn;    // the open panel's folder label
        const char *refused;   // the update check's error for a refused connection
    } cases[] = {
        {AppLanguage::de, "&Rückgängig", "Alles auswählen", "Strg+Umschalt+S", "Suchen in:", "Verbindung verweigert"},
        {AppLanguage::fr, "&Annuler", "Tout sélectionner", "Ctrl+Maj+S", "Voir dans :", "Connexion refusée"},
        {AppLanguage::ja, "元に戻す(&U)", "すべてを選択", "Ctrl+Shift+S", "アドレス:", "接続が拒否されました"},
        {AppLanguage::en, "&Undo", "Select All", "Ctrl+Shift+S", "Look in:", "Connection refused"},
    };
    const QKeySequence saveAs(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
    for (const auto &c : cases) {
        SCOPED_TRACE(AppLanguages::rawValue(c.language).toStdString());
        L10n::shared().setLanguage(c.language);
        const QStringList menu = contextMenuTexts();
        ASSERT_FALSE(menu.isEmpty());
        EXPECT_TRUE(menu.first().startsWith(QString::fromUtf8(c.undo))) << menu.first().toStdString();
        EXPECT_TRUE(menu.last().startsWith(QString::fromUtf8(c.selectAll))) << menu.last().toStdString();
        EXPECT_EQ(saveAs.toString(QKeySequence::NativeText), QString::fromUtf8(c.keys));
        EXPECT_EQ(openPanelLookInLabel(), QString::fromUtf8(c.lookIn));
        EXPECT_EQ(refusedConnectionError(), QString::fromUtf8(c.refused));
    }
}

TEST_F(QtTranslationsTest, TheCommandLinesLanguageReachesTheToolkitToo)
{
    L10n::shared().setLanguageWithoutStoring(AppLanguage::de);
    EXPECT_TRUE(contextMenuTexts().first().startsWith(QStringLiteral("&Rückgängig")));
    L10n::shared().setLanguageWithoutStoring(AppLanguage::en);
    EXPECT_TRUE(contextMenuTexts().first().startsWith(QStringLiteral("&Undo")));
}

TEST_F(QtTranslationsTest, OnlyTheInterfacesOwnInstanceSwitchesTheToolkit)
{
    // A second instance (as a test or a tool makes) changes its own lookups, not the process's.
    L10n other([] { return QStringList{QStringLiteral("en")}; });
    other.setLanguage(AppLanguage::de);
    EXPECT_EQ(other.translate(QStringLiteral("cancel")), QStringLiteral("Abbrechen"));
    EXPECT_TRUE(contextMenuTexts().first().startsWith(QStringLiteral("&Undo")));
}

TEST(QtTranslations, CataloguesFollowTheLanguageAndAMissingOneLeavesEnglish)
{
    EXPECT_EQ(QtTranslations::catalogueSuffix(AppLanguage::zhHans), QStringLiteral("zh_CN"));
    EXPECT_EQ(QtTranslations::catalogueSuffix(AppLanguage::zhHant), QStringLiteral("zh_TW"));
    EXPECT_EQ(QtTranslations::catalogueSuffix(AppLanguage::ko), QStringLiteral("ko"));
    EXPECT_TRUE(QtTranslations::catalogueSuffix(AppLanguage::en).isEmpty());
    for (AppLanguage language : AppLanguages::explicitCases()) {
        if (language == AppLanguage::en)
            continue;
        const QString base = QStringLiteral("qtbase_") + QtTranslations::catalogueSuffix(language) + ".qm";
        EXPECT_TRUE(QFileInfo::exists(QDir(QtTranslations::installedFolder()).filePath(base))) << base.toStdString();
    }

    // A folder without catalogues (a system without the translations) keeps the toolkit English
    // and drops the catalogues of the language before.
    QTemporaryDir empty;
    ASSERT_EQ(QtTranslations::install(AppLanguage::de), QStringList({"qtbase_de.qm", "qtwebengine_de.qm"}));
    EXPECT_TRUE(contextMenuTexts().first().startsWith(QStringLiteral("&Rückgängig")));
    EXPECT_TRUE(QtTranslations::install(AppLanguage::fr, empty.path()).isEmpty());
    EXPECT_TRUE(contextMenuTexts().first().startsWith(QStringLiteral("&Undo")));
    // A language the web engine has no catalogue for still gets the base one.
    EXPECT_EQ(QtTranslations::install(AppLanguage::ja), QStringList{"qtbase_ja.qm"});
    EXPECT_TRUE(QtTranslations::install(AppLanguage::en).isEmpty());
    EXPECT_TRUE(contextMenuTexts().first().startsWith(QStringLiteral("&Undo")));
}
