// The words of the Linux desktops where the built-in table uses the Mac's word for a command in
// that language ("Ablage", "Sichern", "取り消す"): off the Mac these texts replace the table's, so
// that a command has the word the toolkit's own menus and panels use for it beside ours (the
// context menu of a field in the Save panel, the panel's Save button). An empty text keeps the
// table's. Every key here is a key of the table.
#include "l10n/StringTable.h"

namespace {
// clang-format off
constexpr StringRow rows[] = {
    // {"key", "zh-Hans", "zh-Hant", "en", "ja", "ko", "de", "fr", "es"},
    {"file", "", "", "", "", "", "Datei", "", ""},
    {"save", "", "", "", "", "", "Speichern", "", ""},
    {"save_as", "", "", "", "名前を付けて保存...", "", "Speichern unter...", "", ""},
    {"undo", "撤消", "復原", "", "元に戻す", "", "Rückgängig", "", ""},
    {"redo", "", "", "", "", "다시 실행", "Wiederherstellen", "", ""},
    {"cut", "", "", "", "切り取り", "잘라내기", "", "", ""},
    {"copy", "", "複製", "", "", "복사", "", "", ""},
    {"copy_rich", "", "複製為格式化文字", "", "", "", "", "", ""},
    {"paste", "", "", "", "貼り付け", "", "Einfügen", "", ""},
    {"paste_plain", "", "", "", "プレーンテキストとして貼り付け", "", "Als reinen Text einfügen", "", ""},
    {"select_all", "", "全部選擇", "", "", "모두 선택", "", "", ""},
    {"encoding_convert", "", "", "", "", "", "Codierung umwandeln & speichern", "", ""},
    {"status_saved", "", "", "", "", "", "Gespeichert", "", ""},
    {"save_failed", "", "", "", "", "", "Datei konnte nicht gespeichert werden", "", ""},
    {"close_confirm_title", "", "", "", "", "", "Änderungen an „%@“ speichern?", "", ""},
    {"close_confirm_msg", "", "", "", "", "", "Wenn du nicht speicherst, gehen deine Änderungen verloren.", "", ""},
    {"dont_save", "", "", "", "", "", "Nicht speichern", "", ""},
    {"copy_rich_done", "", "已複製格式化文字", "", "", "", "", "", ""},
    {"copy_plain_done", "", "已複製純文字", "", "", "", "", "", ""},
    {"protected_special_chars", "", "", "", "読み出し専用：このファイルにはエディタが正確に保持できない文字が含まれています。コピーを残すには「名前を付けて保存」を使ってください。", "", "Schreibgeschützt: Diese Datei enthält Zeichen, die der Editor nicht unverändert erhalten kann. Verwende „Speichern unter“, um eine Kopie zu behalten.", "", ""},
    {"fs_error_name_not_utf8", "", "", "", "", "", "Der Name „%@“ ist kein gültiger UTF-8-Text, daher kann die Datei unter diesem Namen weder geöffnet noch gespeichert werden. Benenne sie im Dateimanager um und versuche es erneut.", "", ""},
    {"alternative_codes_notice", "", "", "", "", "", "Einige Zeichen dieser Datei verwenden alternative %@-Codes. Beim Speichern bleibt der Text gleich, die Zeichen werden aber mit ihren Standardcodes geschrieben; vor dem ersten Speichern wird nachgefragt.", "", ""},
    {"alternative_codes_body", "", "", "", "", "", "Einige Zeichen dieser Datei sind mit alternativen %@-Codes kodiert. Beim Speichern werden sie mit ihren Standardcodes geschrieben: Der Text bleibt gleich, aber diese Bytes der Datei ändern sich.", "", ""},
    {"alternative_codes_save", "", "", "", "", "", "Trotzdem speichern", "", ""},
    {"recovery_offer_title", "", "", "", "", "", "Nicht gespeicherte Änderungen an „%@“ wiederherstellen?", "", ""},
    {"encoding_fallback_utf8", "", "", "", "", "", "Einige Zeichen sind in der gewählten Codierung nicht darstellbar; als UTF-8 gespeichert", "", ""},
    {"fs_error_no_copy_kept", "", "", "", "", "", "Diese Datei kann nur an Ort und Stelle gespeichert werden (ihr Ordner ist nicht beschreibbar, oder sie hat weitere Namen), und eine Kopie ihres alten Inhalts konnte vorher nicht im Wiederherstellungsordner abgelegt werden. Die Datei wurde nicht verändert.", "", ""},
    {"fs_error_not_regular_save", "", "", "", "", "", "Dies ist keine normale Datei (vielleicht ein Ordner, eine Pipe oder ein Gerät) und wurde daher nicht gespeichert.", "", ""},
};
// clang-format on
} // namespace

std::span<const StringRow> desktopStringRows()
{
    return {rows, std::size(rows)};
}
