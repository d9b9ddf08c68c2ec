// Keys added by features after the first table, each with all eight languages, in table order.
// Append new rows at the end, above the closing marker; never reorder or remove one.
#include "l10n/StringTable.h"

namespace {
// One row per line, so that a row reads as one entry of the table.
// clang-format off
constexpr StringRow rows[] = {
    // {"key", "zh-Hans", "zh-Hant", "en", "ja", "ko", "de", "fr", "es"},
    {"placeholder_unused", "", "", "", "", "", "", "", ""},
    {"move_tab_to_window", "将标签页移到新窗口", "將標籤頁移到新視窗", "Move Tab to New Window", "タブを新規ウインドウに移動", "탭을 새로운 윈도우로 이동", "Tab in neues Fenster bewegen", "Déplacer l’onglet dans une nouvelle fenêtre", "Mover pestaña a una ventana nueva"},
    {"update_timed_out", "请求超时。", "要求逾時。", "The request timed out.", "リクエストがタイムアウトしました。", "요청 시간이 초과되었습니다.", "Zeitüberschreitung bei der Anfrage.", "La requête a expiré.", "Se agotó el tiempo de espera de la solicitud."},
    {"export_html_failed", "无法导出 HTML", "無法輸出 HTML", "Failed to Export HTML", "HTML を書き出せませんでした", "HTML을 내보낼 수 없음", "HTML konnte nicht exportiert werden", "Impossible d’exporter en HTML", "No se pudo exportar el HTML"},
    {"move_tab_to_other_window", "将标签页移到窗口", "將標籤頁移到視窗", "Move Tab to Window", "タブをウインドウに移動", "탭을 윈도우로 이동", "Tab in Fenster bewegen", "Déplacer l’onglet dans la fenêtre", "Mover pestaña a la ventana"},
    {"preview_unavailable", "无法启动预览。", "無法啟動預覽。", "The preview could not be started.", "プレビューを開始できませんでした。", "미리보기를 시작할 수 없습니다.", "Die Vorschau konnte nicht gestartet werden.", "Impossible de démarrer l’aperçu.", "No se pudo iniciar la vista previa."},
    {"fs_error_foreign_link", "此文件是其他用户放在共享文件夹中的链接，因此未写入。", "此檔案是其他使用者放在共享資料夾中的連結，因此未寫入。", "This file is a link that another user placed in a shared folder, so it was not written.", "このファイルはほかのユーザが共有フォルダに置いたリンクのため、書き込みませんでした。", "이 파일은 다른 사용자가 공유 폴더에 둔 링크이므로 기록하지 않았습니다.", "Diese Datei ist ein Link, den ein anderer Benutzer in einem gemeinsamen Ordner abgelegt hat. Sie wurde daher nicht geschrieben.", "Ce fichier est un lien qu’un autre utilisateur a placé dans un dossier partagé ; il n’a donc pas été écrit.", "Este archivo es un enlace que otro usuario colocó en una carpeta compartida, así que no se escribió."},
    {"fs_error_name_not_utf8", "名称“%@”不是有效的 UTF-8 文本，因此无法以此名称打开或保存文件。请在文件管理器中将其重命名后重试。", "名稱「%@」不是有效的 UTF-8 文字，因此無法以此名稱開啟或儲存檔案。請在檔案管理程式中重新命名後再試一次。", "The name “%@” isn't valid UTF-8 text, so the file can't be opened or saved under it. Rename it in the file manager and try again.", "名前“%@”は有効な UTF-8 テキストではないため、この名前でファイルを開いたり保存したりできません。ファイルマネージャで名前を変更してから、もう一度お試しください。", "이름 “%@”은(는) 올바른 UTF-8 텍스트가 아니므로 이 이름으로 파일을 열거나 저장할 수 없습니다. 파일 관리자에서 이름을 변경한 후 다시 시도하십시오.", "Der Name „%@“ ist kein gültiger UTF-8-Text, daher kann die Datei unter diesem Namen weder geöffnet noch gesichert werden. Benennen Sie sie im Dateimanager um und versuchen Sie es erneut.", "Le nom « %@ » n’est pas un texte UTF-8 valide : le fichier ne peut donc être ni ouvert ni enregistré sous ce nom. Renommez-le dans le gestionnaire de fichiers, puis réessayez.", "El nombre «%@» no es texto UTF-8 válido, así que el archivo no se puede abrir ni guardar con él. Cámbiale el nombre en el gestor de archivos y vuelve a intentarlo."},
    // -- end of additions --
};
// clang-format on
} // namespace

std::span<const StringRow> additionalStringRows()
{
    return {rows + 1, std::size(rows) - 1};
}
