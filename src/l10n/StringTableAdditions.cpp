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
    {"protected_many_lines", "只读：此文件的行数过多，无法在此编辑，仅供查看。请使用“另存为”保存副本。", "唯讀：此檔案的行數過多，無法在此編輯，僅供檢視。請使用「另存新檔」保留副本。", "Read-only: this file has too many lines to edit here and is shown read-only. Use Save As to keep a copy.", "読み出し専用：このファイルは行数が多すぎるためここでは編集できず、読み出し専用で表示しています。コピーを残すには「別名で保存」を使ってください。", "읽기 전용: 이 파일은 줄이 너무 많아 여기에서 편집할 수 없으므로 읽기 전용으로 표시합니다. 사본을 보관하려면 ‘다른 이름으로 저장’을 사용하십시오.", "Schreibgeschützt: Diese Datei hat zu viele Zeilen, um sie hier zu bearbeiten, und wird nur zum Lesen angezeigt. Mit „Sichern unter“ eine Kopie behalten.", "Lecture seule : ce fichier contient trop de lignes pour être modifié ici et s’affiche en lecture seule. Utilisez « Enregistrer sous » pour en garder une copie.", "Solo lectura: este archivo tiene demasiadas líneas para editarlo aquí y se muestra en modo de solo lectura. Usa «Guardar como» para conservar una copia."},
    // -- end of additions --
};
// clang-format on
} // namespace

std::span<const StringRow> additionalStringRows()
{
    return {rows + 1, std::size(rows) - 1};
}
