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
    {"opening_file", "正在打开“%@”…", "正在開啟「%@」…", "Opening “%@”…", "“%@”を開いています…", "“%@” 여는 중…", "„%@“ wird geöffnet …", "Ouverture de « %@ »…", "Abriendo “%@”…"},
    // -- end of additions --
};
// clang-format on
} // namespace

std::span<const StringRow> additionalStringRows()
{
    return {rows + 1, std::size(rows) - 1};
}
