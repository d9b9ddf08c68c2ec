#include "codec/CjkPlausibility.h"

#include <bitset>

namespace {

// The characters that make up most of everyday text in each language, most frequent first: about
// five hundred Han characters cover three quarters of running Chinese text, and a hundred and
// seventy syllables half of Korean. Bytes read in the wrong one of these encodings land on them
// only by chance, a few in a hundred.
constexpr char16_t simplifiedHan[] = u"的一是不了在人有我他这个们中来上大为和国地到以说时要就出会可也你对生能而子那得于"
                                     u"着下自之年过发后作里用道行所然家种事成方多经么去法学如都同现当没"
                                     u"动面起看定天分还进好小部其些主样理心她本前开但因只从想实日军者意无力它与长把机十"
                                     u"民第公此已工使情明性知全三又关点正业外将两高间由问很最重并物手应"
                                     u"战向头文体政美相见被利什二等产或新己制身果加西斯月话合回特代内信表化老给世位次度"
                                     u"门任常先海通教儿原东声提立及比员解水名真论处走义各入几口认条平系"
                                     u"气题活尔更别打女变四神总何电数安少报才结反受目太量再感建务做接必场件计管期市直德"
                                     u"资命山金指克许统区保至队形社便空决治展马科司五基眼书非则听白却界"
                                     u"达光放强即像难且权思王象完设式色路记南品住告类求据程北边死张该交规万取拉格望觉术"
                                     u"领共确传师观清今切院让识候带导争运笑飞风步改收根干造言联持组每济"
                                     u"车亲极林服快办议往元英士证近失转夫令准布始怎呢存未远叫台单影具罗字爱击流备兵连调"
                                     u"深商算质团集百需价花党华城石级整府离况亚请技际约示复病息究线似官"
                                     u"火断精满支视消越器容照须九增研写称企八功吗包片史委乎查轻易早曾除农找装广显吧阿李"
                                     u"标谈吃图念六引历首医局突专费号尽另周较注语仅考落青随选列";
constexpr char16_t traditionalHan[] = u"的一是不了在人有我他這個們中來上大為和國地到以說時要就出會可也你對生能而子那得"
                                      u"於著下自之年過發後作裡用道行所然家種事成方多經麼去法學如都同現當沒"
                                      u"動面起看定天分還進好小部其些主樣理心她本前開但因只從想實日軍者意無力它與長把機"
                                      u"十民第公此已工使情明性知全三又關點正業外將兩高間由問很最重並物手應"
                                      u"戰向頭文體政美相見被利什二等產或新己制身果加西斯月話合回特代內信表化老給世位次"
                                      u"度門任常先海通教兒原東聲提立及比員解水名真論處走義各入幾口認條平系"
                                      u"氣題活爾更別打女變四神總何電數安少報才結反受目太量再感建務做接必場件計管期市直"
                                      u"德資命山金指克許統區保至隊形社便空決治展馬科司五基眼書非則聽白卻界"
                                      u"達光放強即像難且權思王象完設式色路記南品住告類求據程北邊死張該交規萬取拉格望覺"
                                      u"術領共確傳師觀清今切院讓識候帶導爭運笑飛風步改收根乾造言聯持組每濟"
                                      u"車親極林服快辦議往元英士證近失轉夫令準布始怎呢存未遠叫台單影具羅字愛擊流備兵連"
                                      u"調深商算質團集百需價花黨華城石級整府離況亞請技際約示復病息究線似官"
                                      u"火斷精滿支視消越器容照須九增研寫稱企八功嗎包片史委乎查輕易早曾除農找裝廣顯吧阿"
                                      u"李標談吃圖念六引歷首醫局突專費號盡另周較注語僅考落青隨選列";
constexpr char16_t hangulSyllables[] = u"이다의는에을하고가지기로서한리사자도를수인어시니대나해일정구게습적제주부아있라"
                                       u"들전으요우성상여보만된스동면세그장중트원신경소과비방국발내무화실문"
                                       u"분용및할치결위생합오운것미모터연드본개관공마거입회식물야간단저선유행외파영없까"
                                       u"때러였했었며르디음께또월년명반호후크데점안표속금변설계날민체통업학"
                                       u"법택삭열옵션류폴더확취메뉴창력값름번목록필작프램버종료";

using CharacterSet = std::bitset<0x10000>;

template <size_t N> CharacterSet setOf(const char16_t (&characters)[N])
{
    CharacterSet set;
    for (size_t i = 0; i + 1 < N; ++i)
        set.set(characters[i]);
    return set;
}

const CharacterSet &frequentCharacters(StringEncoding encoding)
{
    static const CharacterSet simplified = setOf(simplifiedHan);
    static const CharacterSet traditional = setOf(traditionalHan);
    static const CharacterSet korean = setOf(hangulSyllables);
    switch (encoding) {
    case StringEncoding::big5:
        return traditional;
    case StringEncoding::eucKR:
        return korean;
    default:
        return simplified;
    }
}

// Hiragana, katakana and the prolonged sound mark, but not the half-width katakana: single bytes
// A1-DF in Shift_JIS, which is what the lead bytes of Chinese and Korean text become in it.
bool isKana(char16_t c)
{
    return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC;
}

} // namespace

int CjkPlausibility::evidence(QStringView text, StringEncoding encoding)
{
    int count = 0;
    if (encoding == StringEncoding::shiftJIS) {
        for (QChar c : text)
            count += isKana(c.unicode());
        return count;
    }
    const CharacterSet &frequent = frequentCharacters(encoding);
    for (QChar c : text)
        count += c.unicode() >= 0x80 && frequent.test(c.unicode());
    return count;
}

bool CjkPlausibility::clearlyBetter(int challenger, int incumbent)
{
    // At least three characters, and twice the incumbent's and two more: a short text with a
    // chance hit or two does not move a file away from the encoding it has always been read in.
    return challenger >= 3 && challenger >= 2 * incumbent + 2;
}
