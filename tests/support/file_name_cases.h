#pragma once

// The names the file-name rule is tested with, shared by the Linux tests and the Windows program
// run under Wine, so that both check the same names. Without Qt.

#include <string>
#include <vector>

struct SongNameCase {
    const char *row;
    std::u16string title;
    std::u16string singer;
    std::u16string base;  // of the song's files; empty: the song is refused
};

struct NameBaseCase {
    const char *row;
    std::u16string text;
    std::u16string base;
};

inline std::vector<SongNameCase> song_name_cases()
{
    const std::u16string a230(230, u'a');
    return {
        {"plain name is kept", u"Rain", u"Blue", u"Rain - Blue"},
        {"Chinese name is kept", u"\u6674\u5929", u"\u5468\u6770\u4f26", u"\u6674\u5929 - \u5468\u6770\u4f26"},
        {"slash between two singers", u"\u73ca\u745a\u6d77", u"\u5468\u6770\u4f26/\u6881\u5fc3\u9890",
         u"\u73ca\u745a\u6d77 - \u5468\u6770\u4f26\uff0f\u6881\u5fc3\u9890"},
        {"colon and slash", u"Love: Part 2", u"AC/DC", u"Love\uff1a Part 2 - AC\uff0fDC"},
        {"question mark", u"What Do You Mean?", u"Justin Bieber", u"What Do You Mean\uff1f - Justin Bieber"},
        {"backslash", u"a\\b", u"x", u"a\uff3cb - x"},
        {"star", u"a*b", u"x", u"a\uff0ab - x"},
        {"double quote", u"a\"b", u"x", u"a\uff02b - x"},
        {"less than", u"a<b", u"x", u"a\uff1cb - x"},
        {"greater than", u"a>b", u"x", u"a\uff1eb - x"},
        {"bar", u"a|b", u"x", u"a\uff5cb - x"},
        {"parent folder cannot be reached", u"../Rain", u"..\\Blue", u"..\uff0fRain - ..\uff3cBlue"},
        {"control characters are dropped",
         u"a\tb\nc\x7f"
         u"d\x85"
         u"e\x1f",
         std::u16string(u"x\0yz", 4), u"abcde - xyz"},
        {"right-to-left override is dropped", u"evil\u202egpj", u"x", u"evilgpj - x"},
        {"every bidirectional control is dropped",
         u"a\u202ab\u202bc\u202cd\u202de\u2066f\u2067g\u2068h\u2069i\u200ej\u200fk\u061cl", u"x", u"abcdefghijkl - x"},
        {"half a surrogate pair becomes U+FFFD",
         u"a\xd800"
         u"b",
         u"x\xdc00", u"a\ufffdb - x\ufffd"},
        {"half a pair at the top of each surrogate range becomes U+FFFD",
         u"a\xdbff"
         u"b",
         u"x\xdfff", u"a\ufffdb - x\ufffd"},
        {"characters beside the dropped ranges are kept",
         u"a~b\u00a0c\u061bd\u061de\u200df\u2010g\u2029h\u202fi\u2065j\u206ak", u"x",
         u"a~b\u00a0c\u061bd\u061de\u200df\u2010g\u2029h\u202fi\u2065j\u206ak - x"},
        {"last C1 control is dropped, no-break space kept",
         u"a\x9f"
         u"b",
         u"x\u00a0y", u"ab - x\u00a0y"},
        {"trailing dot is trimmed", u"Rain", u"Blue.", u"Rain - Blue"},
        {"trailing space is trimmed", u"Rain", u"Blue ", u"Rain - Blue"},
        {"trailing dots and spaces are trimmed", u"Rain", u"Blue. . ", u"Rain - Blue"},
        {"device name before a dot in upper case", u"CON.live", u"Blue", u"CON_.live - Blue"},
        {"device name before a dot in lower case", u"nul.remix", u"Blue", u"nul_.remix - Blue"},
        {"COM1 before a dot in mixed case", u"Com1.x", u"Blue", u"Com1_.x - Blue"},
        {"LPT9 before a dot", u"lpt9.x", u"Blue", u"lpt9_.x - Blue"},
        {"a name that only starts with CON is kept", u"CONSOLE.x", u"Blue", u"CONSOLE.x - Blue"},
        {"237 bytes are kept", a230, u"Blue", a230 + u" - Blue"},
        {"238 bytes are cut to 237", a230 + u"a", u"Blue", a230 + u"a - Blu"},
        {"300-character title is cut", std::u16string(300, u'a'), u"Blue", std::u16string(237, u'a')},
        {"300 Chinese characters are cut to 79", std::u16string(300, u'\u6674'), u"Blue",
         std::u16string(79, u'\u6674')},
        {"300 two-byte characters are cut to 118", std::u16string(300, u'\u07ff'), u"Blue",
         std::u16string(118, u'\u07ff')},
        {"300 three-byte characters from U+0800 are cut to 79", std::u16string(300, u'\u0800'), u"Blue",
         std::u16string(79, u'\u0800')},
        {"emoji that ends at the cut is kept", std::u16string(233, u'a') + u"\U0001F600", u"Blue",
         std::u16string(233, u'a') + u"\U0001F600"},
        {"emoji across the cut is dropped whole", std::u16string(234, u'a') + u"\U0001F600", u"Blue",
         std::u16string(234, u'a')},
        {"space left at the cut is trimmed", std::u16string(234, u'a'), u"Blue", std::u16string(234, u'a') + u" -"},
        {"empty title keeps the singer", u"", u"Blue", u" - Blue"},
        {"empty title and singer are refused", u"", u"", u""},
        {"a bidirectional control alone leaves no name", u"\u202e", u"", u""},
        {"control characters alone leave no name", u"\t\x01", u"\x7f", u""},
    };
}

inline std::vector<NameBaseCase> name_base_cases()
{
    return {
        {"CON gets an underscore", u"CON", u"CON_"},
        {"con gets an underscore", u"con", u"con_"},
        {"PRN with an extension", u"PRN.txt", u"PRN_.txt"},
        {"aux with an extension", u"aux.m4a", u"aux_.m4a"},
        {"NUL with two extensions", u"NUL.tar.gz", u"NUL_.tar.gz"},
        {"COM0", u"COM0", u"COM0_"},
        {"COM9", u"COM9", u"COM9_"},
        {"lpt1 with an extension", u"lpt1.lrc", u"lpt1_.lrc"},
        {"COM with a superscript digit", u"COM\u00b9", u"COM\u00b9_"},
        {"LPT with a superscript two", u"LPT\u00b2", u"LPT\u00b2_"},
        {"com with a superscript three", u"com\u00b3", u"com\u00b3_"},
        {"COM with a superscript four is no device", u"COM\u2074", u"COM\u2074"},
        {"CONOUT$", u"CONOUT$", u"CONOUT$_"},
        {"conout$ in lower case with an extension", u"conout$.lrc", u"conout$_.lrc"},
        {"CONIN$", u"CONIN$", u"CONIN$_"},
        {"Conin$ in mixed case with an extension", u"Conin$.m4a", u"Conin$_.m4a"},
        {"a dotless i reads as I", u"con\u0131n$", u"con\u0131n$_"},
        {"PRN in lower case", u"prn", u"prn_"},
        {"AUX in upper case", u"AUX", u"AUX_"},
        {"Lpt with a superscript one and an extension", u"Lpt\u00b9.lrc", u"Lpt\u00b9_.lrc"},
        {"CONIN without $ is no device", u"CONIN", u"CONIN"},
        {"device name with spaces before the dot", u"Aux  .lrc", u"Aux_  .lrc"},
        {"device name and a trailing dot", u"CON.", u"CON_"},
        {"COM10 is no device", u"COM10", u"COM10"},
        {"CONSOLE is no device", u"CONSOLE", u"CONSOLE"},
        {"only dots leave nothing", u"...", u""},
        {"emoji at the very end is kept", u"a\U0001F600", u"a\U0001F600"},
        {"a character after an emoji counts at the cut",
         std::u16string(230, u'a') + u"\U0001F600" + std::u16string(10, u'b'),
         std::u16string(230, u'a') + u"\U0001F600" + u"bbb"},
    };
}
