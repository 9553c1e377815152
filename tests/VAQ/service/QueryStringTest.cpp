/*
 * Pins down how request parameters become text and how a request is put together from them. The
 * first tests feed values through the query string builder and the percent-escaping function,
 * comparing whole strings. Later ones call the static functions of VAQRequestOperation, which
 * place the same text behind the address or in the body, or write a property list instead. The
 * last two cover default header values built from plain arguments. Nothing is sent, and the tests
 * share no state.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "QORQueryStringPair.h"
#include "VAQRequestOperation.h"

namespace {

// Fixes the encoding to UTF-8, so that a table row needs to give nothing but its parameters.
std::string query(const VAQValue& parameters) {
    return QORQueryStringFromParametersWithEncoding(parameters, VAQStringEncoding::UTF8);
}

// Whole strings are compared, so the order of fields and the separators between them count as much
// as the values.
TEST(QueryString, BuildsFieldsInOrderWithNesting) {
    struct Case {
        const char* what;
        VAQValue parameters;
        const char* expected;
    };
    // Arrays keep their order and repeat the field with "[]" (3, 1, 2 stays so), while a set is
    // sorted, loses duplicates and gets no brackets. A null drops the field, but an empty string
    // keeps its name without "=".
    const Case cases[] = {
        {"keys sorted", VAQValue::dict({{"language", "ja"}, {"country", "JPN"}, {"format", "xml"}}),
         "country=JPN&format=xml&language=ja"},
        {"case-insensitive order", VAQValue::dict({{"b", 1}, {"A", 2}, {"a", 3}, {"C", 4}}), "A=2&a=3&b=1&C=4"},
        {"nested dictionary", VAQValue::dict({{"user", VAQValue::dict({{"name", "x"}, {"id", 7}})}}),
         "user[id]=7&user[name]=x"},
        {"deeper nesting", VAQValue::dict({{"a", VAQValue::dict({{"b", VAQValue::dict({{"c", "d"}})}})}}), "a[b][c]=d"},
        {"array", VAQValue::dict({{"ids", VAQValue::array({3, 1, 2})}}), "ids[]=3&ids[]=1&ids[]=2"},
        {"dictionary in array", VAQValue::dict({{"p", VAQValue::array({VAQValue::dict({{"k", "v"}})})}}), "p[][k]=v"},
        {"set under its own field, sorted, once each", VAQValue::dict({{"tag", VAQValue::setOf({"b", "a", "b"})}}),
         "tag=a&tag=b"},
        {"null value skipped", VAQValue::dict({{"a", VAQValue()}, {"b", "x"}}), "b=x"},
        {"empty value is the field alone", VAQValue::dict({{"a", ""}, {"b", "x"}}), "a&b=x"},
        {"an empty first piece keeps its separator", VAQValue::dict({{"", ""}, {"b", "x"}}), "&b=x"},
        {"empty container gives nothing", VAQValue::dict({{"a", VAQValue::array()}, {"b", VAQValue::dict()}}), ""},
        {"numbers", VAQValue::dict({{"i", -42}, {"r", 0.5}, {"w", 3.0}}), "i=-42&r=0.5&w=3"},
        {"escaped key inside brackets", VAQValue::dict({{"a b", VAQValue::dict({{"c&d", "e"}})}}), "a%20b[c%26d]=e"},
    };
    for (const Case& c : cases) EXPECT_EQ(query(c.parameters), c.expected) << c.what;
}

TEST(QueryString, EscapesEverythingButUnreservedAndBrackets) {
    struct Case {
        // A std::string, since one row holds a zero byte; read through a plain char pointer,
        // "a\0b" would end after "a".
        std::string in;
        const char* out;
    };
    // Escapes are made per byte, not per character: each of the two Japanese characters takes
    // three bytes in UTF-8 and so becomes three escapes.
    const Case cases[] = {
        {"AZaz09-._~[]", "AZaz09-._~[]"},
        {":/?&=;+!@#$()',*", "%3A%2F%3F%26%3D%3B%2B%21%40%23%24%28%29%27%2C%2A"},
        {" \"%<>\\^`{|}", "%20%22%25%3C%3E%5C%5E%60%7B%7C%7D"},
        {"\t\n", "%09%0A"},
        {"日本", "%E6%97%A5%E6%9C%AC"},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QORPercentEscapedQueryStringWithEncoding(c.in, VAQStringEncoding::UTF8), c.out) << c.in;
        // Sends the same text through the builder as a value. This catches a value escaped twice,
        // where "%" would come out as "%2525" instead of "%25".
        EXPECT_EQ(query(VAQValue::dict({{"f", c.in}})), std::string("f=") + c.out) << c.in;
    }
}

TEST(RequestBuilding, AppendsQueryWithQuestionMarkOrAmpersand) {
    VAQValue params = VAQValue::dict({{"language", "en-US"}, {"country", "USA"}, {"format", "xml"}});
    struct Case {
        const char* method;
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"GET", "https://h/api/3.0/service", "https://h/api/3.0/service?country=USA&format=xml&language=en-US"},
        {"GET", "https://h/s?key=1", "https://h/s?key=1&country=USA&format=xml&language=en-US"},
        {"HEAD", "https://h/s", "https://h/s?country=USA&format=xml&language=en-US"},
        {"DELETE", "https://h/s?", "https://h/s?&country=USA&format=xml&language=en-US"},
    };
    for (const Case& c : cases) {
        HttpRequest r = VAQRequestOperation::requestWithMethod(c.method, c.url, params, {});
        EXPECT_EQ(r.url, c.expected) << c.method << " " << c.url;
        EXPECT_TRUE(r.body.empty());
    }
    // Without parameters the address is left alone.
    EXPECT_EQ(VAQRequestOperation::requestWithMethod("GET", "https://h/s", VAQValue(), {}).url, "https://h/s");
    // An empty dictionary counts as no parameters, just like a null value, so no lone "?" is
    // added.
    EXPECT_EQ(VAQRequestOperation::requestWithMethod("GET", "https://h/s", VAQValue::dict(), {}).url, "https://h/s");
}

TEST(RequestBuilding, BodiesCarryTheirContentType) {
    VAQValue params = VAQValue::dict({{"b", "2 3"}, {"a", VAQValue::array({"x"})}});
    // The parameters that GET puts in the address go into the body here, and the address stays as
    // given.
    HttpRequest form = VAQRequestOperation::requestWithMethod("POST", "https://h/s", params, {{"X-Test", "1"}});
    EXPECT_EQ(form.url, "https://h/s");
    EXPECT_EQ(form.body, "a[]=x&b=2%203");
    // The caller's header stays first and the content type follows it. ASSERT stops the test
    // before the indexing below could run past the end.
    ASSERT_EQ(form.headers.size(), 2u);
    EXPECT_EQ(form.headers[0].first, "X-Test");
    EXPECT_EQ(form.headers[1].second, "application/x-www-form-urlencoded;charset=utf-8");

    HttpRequest plist = VAQRequestOperation::requestWithMethod("PUT", "https://h/s", params, {},
                                                               VAQRequestOperation::ParameterEncoding::PropertyList);
    ASSERT_EQ(plist.headers.size(), 1u);
    EXPECT_EQ(plist.headers[0].second, "application/x-plist;charset=utf-8");
    // Looks for fragments, so the layout of the property list is free to change. The space in "2
    // 3" stays as it is, since percent-escaping belongs to the form encoding alone.
    EXPECT_NE(plist.body.find("<key>b</key>"), std::string::npos) << plist.body;
    EXPECT_NE(plist.body.find("<string>2 3</string>"), std::string::npos) << plist.body;
}

TEST(RequestBuilding, RefusesAMissingMethod) {
    // The exception is caught by hand because its message is checked too.
    try {
        VAQRequestOperation::requestWithMethod("", "https://h/s", VAQValue(), {});
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid parameter not satisfying: method");
    }
}

// The weight starts at 1 and falls by 0.1 per language. The sixth gets 1 - 5 * 0.1 = 0.5 and is
// the last one listed, so "g" and "h" are left out.
TEST(DefaultHeaders, AcceptLanguageWeighsAndStopsAtOneHalf) {
    using V = std::vector<std::string>;
    EXPECT_EQ(VAQRequestOperation::acceptLanguageForLanguages(V{}), "");
    EXPECT_EQ(VAQRequestOperation::acceptLanguageForLanguages(V{"ja-JP"}), "ja-JP;q=1");
    EXPECT_EQ(VAQRequestOperation::acceptLanguageForLanguages(V{"en-GB", "en", "fr"}), "en-GB;q=1, en;q=0.9, fr;q=0.8");
    EXPECT_EQ(VAQRequestOperation::acceptLanguageForLanguages(V{"a", "b", "c", "d", "e", "f", "g", "h"}),
              "a;q=1, b;q=0.9, c;q=0.8, d;q=0.7, e;q=0.6, f;q=0.5");
}

// Both the version and the system name are needed; if either is empty, the whole text is replaced
// by the fallback.
TEST(DefaultHeaders, UserAgentNamesVersionAndSystemOrFallsBack) {
    EXPECT_EQ(VAQRequestOperation::userAgentFor("1.2.3", "Debian GNU/Linux 12 (bookworm)"),
              "Velumi Home for Linux/1.2.3 (Debian GNU/Linux 12 (bookworm))");
    EXPECT_EQ(VAQRequestOperation::userAgentFor("", "Linux"), "WUD HTTP Client Class");
    EXPECT_EQ(VAQRequestOperation::userAgentFor("1.0", ""), "WUD HTTP Client Class");
}

}  // namespace
