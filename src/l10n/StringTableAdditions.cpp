// Keys added by features after the first table, each with all eight languages, in table order.
// Append new rows at the end, above the closing marker; never reorder or remove one.
#include "l10n/StringTable.h"

namespace {
// One row per line, so that a row reads as one entry of the table.
// clang-format off
constexpr StringRow rows[] = {
    // {"key", "zh-Hans", "zh-Hant", "en", "ja", "ko", "de", "fr", "es"},
    {"placeholder_unused", "", "", "", "", "", "", "", ""},
    {"move_tab_to_window", "将标签页移到新窗口", "將標籤頁移到新視窗", "Move Tab to New Window", "タブを新規ウインドウに移動", "탭을 새로운 윈도우로 이동", "Tab in neues Fenster verschieben", "Déplacer l’onglet vers une nouvelle fenêtre", "Mover pestaña a una ventana nueva"},
    {"update_timed_out", "请求超时。", "要求逾時。", "The request timed out.", "リクエストがタイムアウトしました。", "요청 시간이 초과되었습니다.", "Zeitüberschreitung bei der Anfrage.", "la requête a expiré.", "se agotó el tiempo de espera de la solicitud."},
    {"export_html_failed", "无法导出 HTML", "無法輸出 HTML", "Failed to Export HTML", "HTML を書き出せませんでした", "HTML을 내보낼 수 없음", "HTML konnte nicht exportiert werden", "Impossible d’exporter en HTML", "No se pudo exportar el HTML"},
    {"move_tab_to_other_window", "将标签页移到窗口", "將標籤頁移到視窗", "Move Tab to Window", "タブをウインドウに移動", "탭을 윈도우로 이동", "Tab in Fenster verschieben", "Déplacer l’onglet vers la fenêtre", "Mover pestaña a la ventana"},
    {"preview_unavailable", "无法启动预览。", "無法啟動預覽。", "The preview could not be started.", "プレビューを開始できませんでした。", "미리보기를 시작할 수 없습니다.", "Die Vorschau konnte nicht gestartet werden.", "Impossible de démarrer l’aperçu.", "No se pudo iniciar la vista previa."},
    {"reveal_file_manager", "在文件管理器中显示", "在檔案管理員中顯示", "Show in File Manager", "ファイルマネージャで表示", "파일 관리자에서 보기", "Im Dateimanager anzeigen", "Afficher dans le gestionnaire de fichiers", "Mostrar en el gestor de archivos"},
    {"about_body_desktop", "版本 %@\n\n一款快速、专注的纯文本与 Markdown 记事本。\n像记事本一样即开即用，为 Markdown 的阅读与管理精心打磨。\n\n网站：{WEBSITE_URL}", "版本 %@\n\n一款快速、專注的純文字與 Markdown 記事本。\n像記事本一樣即開即用，為 Markdown 的閱讀與管理精心打磨。\n\n網站：{WEBSITE_URL}", "Version %@\n\nA fast, distraction-free plain-text and Markdown notepad.\nInstant like Notepad, refined for Markdown reading and management.\n\nWebsite: {WEBSITE_URL}", "バージョン %@\n\n高速で集中できる、プレーンテキスト／Markdown メモ帳。\nメモ帳のようにすぐ使えて、Markdown の閲覧と管理のために磨き上げました。\n\nWeb サイト：{WEBSITE_URL}", "버전 %@\n\n빠르고 방해 없는 일반 텍스트 및 Markdown 메모장입니다.\n메모장처럼 즉시 열리고, Markdown 읽기와 관리를 위해 다듬었습니다.\n\n웹사이트: {WEBSITE_URL}", "Version %@\n\nEin schneller, ablenkungsfreier Notizblock für reinen Text und Markdown.\nSofort bereit wie ein Notizblock, verfeinert zum Lesen und Verwalten von Markdown.\n\nWebsite: {WEBSITE_URL}", "Version %@\n\nUn bloc-notes rapide et épuré pour le texte brut et le Markdown.\nInstantané comme un bloc-notes, peaufiné pour lire et organiser du Markdown.\n\nSite web\u00A0: {WEBSITE_URL}", "Versión %@\n\nUn bloc de notas rápido y sin distracciones para texto plano y Markdown.\nInstantáneo como un bloc de notas, pulido para leer y organizar Markdown.\n\nSitio web: {WEBSITE_URL}"},
    {"cli_one_mode", "一次只能使用 --info、--export-html、--version 和 --help 中的一个：%@", "一次只能使用 --info、--export-html、--version 和 --help 其中之一：%@", "Only one of --info, --export-html, --version and --help at a time: %@", "--info、--export-html、--version、--help は一度に 1 つだけ指定できます：%@", "--info, --export-html, --version, --help 중 한 번에 하나만 쓸 수 있습니다: %@", "Nur eine der Optionen --info, --export-html, --version und --help auf einmal: %@", "Une seule des options --info, --export-html, --version et --help à la fois\u00A0: %@", "Solo una de las opciones --info, --export-html, --version y --help a la vez: %@"},
    {"recovery_offer_title", "要恢复“%@”未存储的更改吗？", "要回復「%@」未儲存的變更嗎？", "Recover unsaved changes to “%@”?", "「%@」の保存されていない変更を復元しますか？", "“%@”의 저장되지 않은 변경 사항을 복구하겠습니까?", "Nicht gesicherte Änderungen an „%@“ wiederherstellen?", "Récupérer les modifications non enregistrées de «\u00A0%@\u00A0»\u202F?", "¿Recuperar los cambios no guardados de “%@”?"},
    {"recovery_offer_msg", "Brimvale 上次未正常退出。这些更改保存于 %@。", "Brimvale 上次未正常結束。這些變更保存於 %@。", "Brimvale did not quit normally. These changes were kept at %@.", "Brimvale は前回正常に終了しませんでした。これらの変更は %@ に保持されました。", "Brimvale이 정상적으로 종료되지 않았습니다. 이 변경 사항은 %@에 보관되었습니다.", "Brimvale wurde nicht normal beendet. Diese Änderungen wurden am %@ aufbewahrt.", "Brimvale ne s’est pas fermé normalement. Ces modifications ont été conservées le %@.", "Brimvale no se cerró correctamente. Estos cambios se conservaron el %@."},
    {"recovery_recover", "恢复", "回復", "Recover", "復元", "복구", "Wiederherstellen", "Récupérer", "Recuperar"},
    {"recovery_discard", "丢弃", "丟棄", "Discard", "破棄", "폐기", "Verwerfen", "Supprimer", "Descartar"},
    {"recovery_later", "稍后决定", "稍後決定", "Decide Later", "後で決める", "나중에 결정", "Später entscheiden", "Décider plus tard", "Decidir más tarde"},
    {"recovery_unavailable", "无法保留恢复副本：状态文件夹无法写入。", "無法保留回復副本：狀態檔案夾無法寫入。", "Recovery copies cannot be kept: the state folder cannot be written.", "復元用のコピーを保持できません：状態フォルダに書き込めません。", "복구용 사본을 보관할 수 없습니다: 상태 폴더에 쓸 수 없습니다.", "Wiederherstellungskopien können nicht aufbewahrt werden: In den Statusordner kann nicht geschrieben werden.", "Impossible de conserver des copies de récupération\u00A0: le dossier d’état n’est pas accessible en écriture.", "No se pueden conservar copias de recuperación: no se puede escribir en la carpeta de estado."},
    {"recovery_left_out_protected", "此文档为只读保护，不保留恢复副本。", "此文件為唯讀保護，不保留回復副本。", "No recovery copy is kept of this document: it is protected.", "この書類は保護されているため、復元用のコピーは保持されません。", "이 문서는 보호되어 있으므로 복구용 사본을 보관하지 않습니다.", "Von diesem Dokument wird keine Wiederherstellungskopie aufbewahrt: Es ist geschützt.", "Aucune copie de récupération n’est conservée pour ce document\u00A0: il est protégé.", "No se conserva ninguna copia de recuperación de este documento: está protegido."},
    {"recovery_left_out_large", "此文档太大，无法快速复制，不保留恢复副本。", "此文件太大，無法快速複製，不保留回復副本。", "No recovery copy is kept of this document: it is too large to copy quickly.", "この書類は大きすぎてすばやくコピーできないため、復元用のコピーは保持されません。", "이 문서는 너무 커서 빠르게 복사할 수 없으므로 복구용 사본을 보관하지 않습니다.", "Von diesem Dokument wird keine Wiederherstellungskopie aufbewahrt: Es ist zu groß, um es schnell zu kopieren.", "Aucune copie de récupération n’est conservée pour ce document\u00A0: il est trop volumineux pour être copié rapidement.", "No se conserva ninguna copia de recuperación de este documento: es demasiado grande para copiarlo rápidamente."},
    // -- end of additions --
};
// clang-format on
} // namespace

// Gives callers a view of the rows without copying them. The array is constexpr at namespace
// scope, so it lives as long as the program does: the span and the text pointers in it stay valid,
// and the caller frees nothing. The compiler checks little in a row. All nine fields have the same
// type, so two swapped languages still build, and a row with too few texts also builds, with the
// last fields left as null pointers. A new row therefore needs its key and eight texts, counted
// against the column line at the top of the array.
std::span<const StringRow> additionalStringRows()
{
    // Leaves out the first entry, placeholder_unused, whose texts are empty in every language. The
    // start and the count have to move together: starting one row later with the full count would
    // let a reader run one row past the end. With the 17 entries now in the array the span holds
    // 16, and its element 0 is move_tab_to_window. std::size follows the array, so a row appended
    // at the end is handed out with no change here. Taking the placeholder away without changing
    // this line would drop the first real row instead.
    return {rows + 1, std::size(rows) - 1};
}
