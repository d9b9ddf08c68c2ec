// The page builder on a document at the size limit: building the page must cost about what
// copying the text and escaping it once costs (linear, no repeated concatenation).
#include <QString>

#include <cstdio>

#include "BenchSupport.h"
#include "render/MarkdownRenderer.h"

namespace {

// About 20 MB of ordinary Markdown: headings, paragraphs with slashes and quotes, lists, code.
QString markdownOfSize(qsizetype units)
{
    QString text;
    text.reserve(units + 256);
    for (int section = 0; text.size() < units; ++section) {
        text += QStringLiteral("## Section %1\n\n").arg(section);
        text +=
            QStringLiteral("Some prose with a path /usr/local/bin, \"quotes\", a tab\tand caf\u00E9 \u4E2D\u6587.\n");
        text += QStringLiteral("- item one\n- [x] item two <b>bold</b> & more\n\n");
        text += QStringLiteral("```\nint main() { return 0; } // done\n```\n\n");
    }
    text.truncate(units);
    return text;
}

// The least a page of the text needs: one copy of it escaped as a JSON string, written here
// plainly, character by character (not with the renderer's own code, whose slowdown would
// otherwise slow the baseline alike and never show).
QString plainJsonString(const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + text.size() / 8 + 8);
    out += u'"';
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'/':
            out += QLatin1String("\\/");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c < 0x20) {
                out += QLatin1String("\\u00");
                out += QLatin1Char(hex[c >> 4]);
                out += QLatin1Char(hex[c & 0xF]);
            } else {
                out += ch;
            }
        }
    }
    out += u'"';
    return out;
}

} // namespace

int main()
{
    Bench::printMachine();
    const MarkdownRenderer &renderer = MarkdownRenderer::shared();
    const QString big = markdownOfSize(20 * 1024 * 1024);
    std::printf("text: %lld UTF-16 units\n", static_cast<long long>(big.size()));

    qsizetype sink = 0;
    const double baseline = Bench::medianMs([&] {
        const QString copy(big.constData(), big.size());
        const QString json = plainJsonString(copy);
        sink += copy.size() + json.size();
    });
    const double markdown =
        Bench::medianMs([&] { sink += renderer.render(big, QStringLiteral("md"), QStringLiteral("big.md")).size(); });
    const double plain =
        Bench::medianMs([&] { sink += renderer.render(big, QStringLiteral("txt"), QStringLiteral("big.txt")).size(); });
    const double preview = Bench::medianMs(
        [&] { sink += renderer.renderForPreview(big, QStringLiteral("md"), QStringLiteral("big.md")).size(); });
    Bench::report("render Markdown page, 20 MB", markdown, baseline, 2.0);
    Bench::report("render plain-text page, 20 MB", plain, baseline, 2.0);
    Bench::report("render preview copy (with script hashes), 20 MB", preview, baseline, 3.0);
    std::printf("    (baseline: the text copied and escaped once as a JSON string, by a plain loop)\n");
    std::printf("(checksum %lld)\n", static_cast<long long>(sink));
    return 0;
}
