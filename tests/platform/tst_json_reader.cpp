// The JSON reader against Qt's own parser: the same document or the same refusal for every text
// Qt reads without losing memory, and the last of repeated names where Qt's parser leaks.
#include "platform/json_reader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

QByteArray compact(const std::optional<QJsonDocument> &doc)
{
    return doc ? doc->toJson(QJsonDocument::Compact) : QByteArray("<refused>");
}

}  // namespace

class tst_json_reader : public QObject {
    Q_OBJECT

private slots:
    void reads_as_qt_reads_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("object") << QByteArray(R"({"code":200,"data":[{"title":"晴天","lrc":false,"url":null}]})");
        QTest::newRow("array at the top") << QByteArray("[1,\"a\",true,null,{}]");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("empty array") << QByteArray("[]");
        QTest::newRow("names out of order") << QByteArray(R"({"z":1,"b":2,"a":3,"é":4,"中":5,"":6})");
        QTest::newRow("repeated name with plain values") << QByteArray(R"({"a":1,"b":true,"a":"x","a":2})");
        QTest::newRow("repeated name after an empty container") << QByteArray(R"({"a":{},"a":[],"a":3})");
        QTest::newRow("escapes") << QByteArray(
            "[\"\\n\\t\\\"\\\\\\/\", \"\\u00e9\\u4e2d\", \"\\ud83d\\ude00\", \"a\\u0000b\"]");
        QTest::newRow("raw UTF-8") << QByteArray("[\"周杰伦 café\"]");
        QTest::newRow("numbers") << QByteArray("[0,-0,1.5e3,-2,1E2,0.1,123456789012]");
        QTest::newRow("integers past 2^63 and 2^64")
            << QByteArray("[9223372036854775808,18446744073709551615,18446744073709551616]");
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf{\"a\":1}");
        QTest::newRow("white space around") << QByteArray(" \t\r\n{ \"a\" : [ 1 , 2 ] }\n ");
        QTest::newRow("1024 levels") << nested(1024);
        QTest::newRow("1025 levels") << nested(1025);
        QTest::newRow("number at the top") << QByteArray("123");
        QTest::newRow("text at the top") << QByteArray("\"x\"");
        QTest::newRow("null at the top") << QByteArray("null");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("html") << QByteArray("<html>Bad Gateway</html>");
        QTest::newRow("number out of range") << QByteArray("{\"a\":1e400}");
        QTest::newRow("negative number out of range") << QByteArray("[-1e400]");
        QTest::newRow("leading zero") << QByteArray("{\"a\":01}");
        QTest::newRow("trailing comma in an array") << QByteArray("[1,]");
        QTest::newRow("trailing comma in an object") << QByteArray("{\"a\":1,}");
        QTest::newRow("garbage after the document") << QByteArray("{\"a\":1} x");
        QTest::newRow("second document") << QByteArray("{}{}");
        QTest::newRow("cut") << QByteArray("{\"a\":[1,{\"b\":");
        QTest::newRow("misspelt literal") << QByteArray("{\"a\":tru}");
        QTest::newRow("control characters in a text") << QByteArray("{\"lrc\":\"[00:01]a\r\n\tb\x01\",\"x\":\"\x1f\"}");
        QTest::newRow("control character outside a text") << QByteArray("[1,\x01 2]");
        QTest::newRow("escaped quote before a control character") << QByteArray("[\"\\\"\n\\\\\"]");
        QTest::newRow("escape cut at the end") << QByteArray("[\"\\");
        QTest::newRow("name without quotes") << QByteArray("{a:1}");
        QTest::newRow("single quotes") << QByteArray("{'a':1}");
        QTest::newRow("comment") << QByteArray("{/*c*/\"a\":1}");
    }
    void reads_as_qt_reads()
    {
        QFETCH(QByteArray, text);
        QJsonParseError error;
        const QJsonDocument qt = QJsonDocument::fromJson(text, &error);
        const std::optional<QJsonDocument> ours = read_json_document(text);
        QCOMPARE(bool(ours), error.error == QJsonParseError::NoError);
        if (ours) {
            QCOMPARE(*ours, qt);
            QCOMPARE(compact(ours), qt.toJson(QJsonDocument::Compact));
        }
    }

    // Where Qt's parser strays from the standard, or keeps what it cannot show.
    void where_qt_is_loose_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray refused("<refused>");
        QTest::newRow("unknown escape") << QByteArray(R"(["\x41"])") << refused;
        QTest::newRow("number without an integer part") << QByteArray("[.5]") << refused;
        QTest::newRow("number ending in a point") << QByteArray("[1.]") << refused;
        QTest::newRow("high half alone") << QByteArray(R"(["a\ud83d"])") << QByteArray("[\"a\xef\xbf\xbd\"]");
        QTest::newRow("high half before a letter") << QByteArray(R"(["\ud83d\u0041"])")
                                                   << QByteArray("[\"\xef\xbf\xbd"
                                                                 "A\"]");
        QTest::newRow("low half alone") << QByteArray(R"({"t":"\uDC00x"})") << QByteArray("{\"t\":\"\xef\xbf\xbdx\"}");
        QTest::newRow("two high halves") << QByteArray(R"(["\ud83d\ud83d\ude00"])")
                                         << QByteArray("[\"\xef\xbf\xbd\xf0\x9f\x98\x80\"]");
        // Read as hex digits, "Cx0" would make a high half (0xDBF0) to be mended.
        QTest::newRow("an escape with a letter among its hex digits") << QByteArray(R"(["\uDCx0"])") << refused;
        QTest::newRow("hex digits after another escape stay text")
            << QByteArray(R"(["x\nd800y"])") << QByteArray(R"(["x\nd800y"])");
        // Qt keeps the exact integer behind a double it prints; a document built by hand cannot.
        QTest::newRow("integers past 2^53") << QByteArray("[9007199254740993,-9223372036854775808]")
                                            << QByteArray("[9007199254740992,-9223372036854776000]");
    }
    void where_qt_is_loose()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(compact(read_json_document(text)), expected);
    }

    void well_formed_utf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("well_formed");
        QTest::newRow("ASCII") << QByteArray("abc") << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("two bytes") << QByteArray("\xc3\xa9") << true;
        QTest::newRow("lowest two-byte form") << QByteArray("\xc2\x80") << true;
        QTest::newRow("overlong two-byte form") << QByteArray("\xc1\xbf") << false;
        QTest::newRow("three bytes") << QByteArray("\xe6\x99\xb4") << true;
        QTest::newRow("three bytes cut after two") << QByteArray("\xe6\x99") << false;
        QTest::newRow("overlong three-byte form") << QByteArray("\xe0\x9f\xbf") << false;
        QTest::newRow("last before the surrogates") << QByteArray("\xed\x9f\xbf") << true;
        QTest::newRow("first surrogate") << QByteArray("\xed\xa0\x80") << false;
        QTest::newRow("last surrogate") << QByteArray("\xed\xbf\xbf") << false;
        QTest::newRow("first after the surrogates") << QByteArray("\xee\x80\x80") << true;
        QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << true;
        QTest::newRow("four bytes cut after three") << QByteArray("\xf0\x9f\x98") << false;
        QTest::newRow("four bytes with a letter for the last") << QByteArray("\xf0\x9f\x98"
                                                                             "a")
                                                               << false;
        QTest::newRow("U+10FFFF") << QByteArray("\xf4\x8f\xbf\xbf") << true;
        QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
        QTest::newRow("a lone continuation byte") << QByteArray("a\x80") << false;
        QTest::newRow("a five-byte lead") << QByteArray("\xf8\x88\x80\x80\x80") << false;
    }
    void well_formed_utf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, well_formed);
        QCOMPARE(is_utf8(bytes), well_formed);
    }

    void nesting_depth_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("max_depth");
        QTest::addColumn<bool>("deeper");
        QTest::newRow("at the depth") << QByteArray("[{\"a\":[1]}]") << 3 << false;
        QTest::newRow("one past the depth") << QByteArray("[{\"a\":[[1]]}]") << 3 << true;
        QTest::newRow("side by side is not deeper") << QByteArray("[[1],[2],{\"a\":3}]") << 2 << false;
        QTest::newRow("brackets in a text do not count") << QByteArray("[\"[[[{{{\"]") << 1 << false;
        QTest::newRow("an escaped quote does not end the text") << QByteArray("[\"\\\"[[[\"]") << 1 << false;
        QTest::newRow("an escaped backslash ends before the quote") << QByteArray("[\"\\\\\",[[1]]]") << 2 << true;
        QTest::newRow("a backslash at the end") << QByteArray("[\"\\") << 1 << false;
        QTest::newRow("plain letters") << QByteArray("abc") << 0 << false;
    }
    void nesting_depth()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, max_depth);
        QFETCH(bool, deeper);
        QCOMPARE(json_nests_deeper_than(text.constData(), text.constData() + text.size(), max_depth), deeper);
    }

    // Texts on which Qt's parser loses memory, so they are not handed to it here.
    void repeated_names_keep_the_last_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("object then number") << QByteArray(R"({"a":{"b":1},"a":2})") << QByteArray(R"({"a":2})");
        QTest::newRow("array then array") << QByteArray(R"({"b":[1],"b":[2,3]})") << QByteArray(R"({"b":[2,3]})");
        QTest::newRow("repeats at two levels")
            << QByteArray(R"({"a":{"b":1,"b":{"c":1}},"a":{"b":[1],"b":2}})") << QByteArray(R"({"a":{"b":2}})");
        QTest::newRow("repeats among other names")
            << QByteArray(R"({"x":0,"data":[{"t":1}],"y":[1],"data":[{"t":2}],"x":[5]})")
            << QByteArray(R"({"data":[{"t":2}],"x":[5],"y":[1]})");
    }
    void repeated_names_keep_the_last()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(compact(read_json_document(text)), expected);
    }

    void many_names_in_one_object()
    {
        // 200,000 names, half of them repeated: each kept once, with its last value.
        QByteArray text = "{";
        for (int i = 0; i < 200000; ++i)
            text += "\"k" + QByteArray::number(i % 100000) + "\":[" + QByteArray::number(i) + "],";
        text.chop(1);
        text += "}";
        const std::optional<QJsonDocument> doc = read_json_document(text);
        QVERIFY(doc && doc->isObject());
        const QJsonObject o = doc->object();
        QCOMPARE(o.size(), 100000);
        QCOMPARE(o.value("k0").toArray().first().toInt(), 100000);
        QCOMPARE(o.value("k99999").toArray().first().toInt(), 199999);
    }

    // Only "keep" at the top and "k2" one object down are read; whatever a skipped member holds
    // is passed over, but still has to be JSON and within the depth limit.
    void skipped_members_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("read");
        QTest::newRow("a skipped scalar")
            << QByteArray("{\"keep\":1,\"x\":\"long text\"}") << QByteArray("{\"keep\":1}");
        QTest::newRow("a skipped object holding kept names")
            << QByteArray("{\"x\":{\"keep\":{\"k2\":1}},\"keep\":2}") << QByteArray("{\"keep\":2}");
        QTest::newRow("a skipped array; an object in a kept array is a level further down")
            << QByteArray("{\"x\":[{\"a\":1},[2,[3]]],\"keep\":[{\"k2\":3,\"z\":4}]}")
            << QByteArray("{\"keep\":[{\"k2\":3,\"z\":4}]}");
        QTest::newRow("a kept object one level down chooses by name")
            << QByteArray("{\"keep\":{\"k2\":\"a\",\"other\":\"b\"}}") << QByteArray("{\"keep\":{\"k2\":\"a\"}}");
        QTest::newRow("a skipped member that is not JSON")
            << QByteArray("{\"keep\":1,\"x\":[1,}\"") << QByteArray("<refused>");
        QTest::newRow("skipped brackets past the depth limit")
            << QByteArray("{\"keep\":1,\"x\":") + QByteArray(1100, '[') + QByteArray(1100, ']') + "}"
            << QByteArray("<refused>");
        QTest::newRow("skipped brackets at the depth limit")
            << QByteArray("{\"keep\":1,\"x\":") + QByteArray(1023, '[') + QByteArray(1023, ']') + "}"
            << QByteArray("{\"keep\":1}");
    }
    void skipped_members()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, read);
        const JsonMemberFilter keep = [](int depth, const std::string &name) {
            return depth == 1 ? name == "keep" : depth == 2 ? name == "k2" : true;
        };
        QCOMPARE(compact(read_json_document(text, keep)), read);
    }
};

QTEST_GUILESS_MAIN(tst_json_reader)
#include "tst_json_reader.moc"
