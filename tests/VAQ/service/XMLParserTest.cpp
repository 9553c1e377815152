/*
 * Checks how XML text becomes a dictionary and how the service's answer is read from it. Parsing
 * comes in two steps: text to document, which can fail, and document to VAQValue, where the tests
 * look values up by key or key path. Smaller tests cover error details and the reading of truth
 * values. The last one runs whole answers through availabilityFromAnswer, including pages that are
 * no proper answer.
 */
#include <gtest/gtest.h>

#include "VAQServiceAvailability.h"
#include "XMLParser.h"

namespace {

// A document that fails to parse is reported here, but a helper cannot end the test. It returns a
// null value, and the lookups in the test then go on with that.
VAQValue dictionaryOf(const std::string& xml) {
    auto document = XMLParser::documentFromData(xml);
    EXPECT_TRUE(document) << xml;
    return document ? XMLParser::dictionaryFromDocument(*document) : VAQValue();
}

// Attributes are stored under "_" plus their name and text under "$", so the two cannot collide
// with child elements, which keep their plain names.
TEST(XMLParser, ElementsAttributesAndText) {
    VAQValue root = dictionaryOf(
        "<rsp stat=\"ok\" v=\"2\">\n  <a x=\"1\">hello</a>\n  <b/>\n  <item>1</item><item>2</item><item>3</item>\n"
        "  <c><![CDATA[x<y]]> &amp; z</c>\n</rsp>");
    EXPECT_EQ(root.get("_stat"), nullptr) << "stat=ok is dropped at the document level";
    ASSERT_NE(root.get("_v"), nullptr);
    EXPECT_EQ(root.get("_v")->string(), "2");
    EXPECT_EQ(root.get("$"), nullptr) << "white space between elements is no text";
    ASSERT_NE(root.valueForKeyPath("a.$"), nullptr);
    EXPECT_EQ(root.valueForKeyPath("a.$")->string(), "hello");
    EXPECT_EQ(root.valueForKeyPath("a._x")->string(), "1");
    ASSERT_NE(root.get("b"), nullptr);
    // An element without content is an empty dictionary, not null, so it can be told apart from a
    // missing one.
    EXPECT_TRUE(root.get("b")->isDict());
    EXPECT_TRUE(root.get("b")->entries().empty());
    const VAQValue* items = root.get("item");
    ASSERT_NE(items, nullptr);
    // Repeated elements are gathered into an array in document order. An element that occurs once,
    // like "a", stays a plain dictionary, so the shape depends on the count.
    ASSERT_TRUE(items->isArray());
    ASSERT_EQ(items->elements().size(), 3u);
    EXPECT_EQ(items->elements()[2].get("$")->string(), "3");
    // The CDATA part "x<y" and the text " &amp; z" after it are joined into one value.
    EXPECT_EQ(root.valueForKeyPath("c.$")->string(), "x<y & z");
}

TEST(XMLParser, KeepsStatOtherThanOkAndReadsErrors) {
    auto document =
        XMLParser::documentFromData("<rsp stat=\"fail\"><err code=\"112\" msg=\"Method not found\"/></rsp>");
    ASSERT_TRUE(document);
    EXPECT_TRUE(XMLParser::hasResponseError(*document));
    EXPECT_EQ(XMLParser::getErrorMessage(*document), "Method not found");
    EXPECT_EQ(XMLParser::getErrorCode(*document), 112);
    // Only the value "ok" is dropped; any other stat stays visible to the caller.
    EXPECT_EQ(XMLParser::dictionaryFromDocument(*document).get("_stat")->string(), "fail");

    auto ok = XMLParser::documentFromData("<rsp stat=\"ok\"><x/></rsp>");
    ASSERT_TRUE(ok);
    EXPECT_FALSE(XMLParser::hasResponseError(*ok));
    EXPECT_EQ(XMLParser::getErrorMessage(*ok), "");
    // Without an error element the code is 200, not 0, and the message is empty. The bare "<rsp/>"
    // below shows that this does not depend on a stat attribute.
    EXPECT_EQ(XMLParser::getErrorCode(*ok), 200);
    auto empty = XMLParser::documentFromData("<rsp/>");
    ASSERT_TRUE(empty);
    EXPECT_EQ(XMLParser::getErrorCode(*empty), 200);
}

TEST(XMLParser, RecoversUntidyMarkupAndRefusesNonXml) {
    // An unclosed element and a missing end of document are tidied.
    VAQValue untidy = dictionaryOf("<rsp stat=\"ok\"><service_availability><is_available>true</is_available></rsp>");
    // The closing tag of service_availability is missing above, yet the value is found at its
    // usual path.
    ASSERT_NE(untidy.valueForKeyPath("service_availability.is_available.$"), nullptr);
    // The last input is a valid declaration with no element after it: without a root there is no
    // document.
    for (const char* bytes : {"", "   ", "not xml at all", "\x01\x02\x03", "<?xml version=\"1.0\"?>"}) {
        EXPECT_FALSE(XMLParser::documentFromData(bytes)) << bytes;
    }
    // Entities are never expanded from a document's own declarations.
    auto entity = XMLParser::documentFromData(
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><r>&b;&b;</r>");
    ASSERT_TRUE(entity);
    // The document is accepted, but its text is left out. Expanded, it would hold 2 * 8 * 10 = 160
    // characters; nested further, such declarations grow by a factor at each level.
    EXPECT_EQ(XMLParser::dictionaryFromDocument(*entity).get("$"), nullptr);
}

TEST(XMLParser, BoolValueReadsLikeALenientNumberReader) {
    struct Case {
        const char* text;
        bool value;
    };
    // Leading spaces, a sign and zeros are passed over, and a digit from 1 to 9 then means true.
    // So " 7" and "+01" are true, while "000" and "-0" run out of digits and are false.
    const Case cases[] = {{"true", true}, {"TRUE", true},   {"yes", true}, {"1", true},         {" 7", true},
                          {"+01", true},  {"false", false}, {"no", false}, {"0", false},        {"", false},
                          {"  ", false},  {"000", false},   {"-0", false}, {"available", false}};
    for (const Case& c : cases) EXPECT_EQ(XMLParser::boolValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(ServiceAnswer, AvailabilityFromTheKeyPath) {
    struct Case {
        const char* what;
        const char* body;
        bool available;
    };
    // With two answers, service_availability becomes an array and the key path no longer leads to
    // a single value. The result is false although both say true.
    const Case cases[] = {
        {"true",
         "<rsp stat=\"ok\"><service_availability><is_available>true</is_available></service_availability></rsp>", true},
        {"false",
         "<rsp stat=\"ok\"><service_availability><is_available>false</is_available></service_availability></rsp>",
         false},
        {"no element", "<rsp stat=\"ok\"><service_availability/></rsp>", false},
        {"empty element", "<rsp stat=\"ok\"><service_availability><is_available/></service_availability></rsp>", false},
        {"two answers",
         "<rsp><service_availability><is_available>true</is_available></service_availability>"
         "<service_availability><is_available>true</is_available></service_availability></rsp>",
         false},
        {"error answer", "<rsp stat=\"fail\"><err code=\"1\" msg=\"m\"/></rsp>", false},
        {"html page", "<html><body><h1>502 Bad Gateway</h1></body></html>", false},
        {"truncated", "<rsp stat=\"ok\"><service_availability><is_avai", false},
        {"not xml", "Service Unavailable", false},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so that a reason from one row cannot carry over to the next.
        std::string why;
        EXPECT_EQ(VAQServiceAvailability::availabilityFromAnswer(c.body, &why), c.available) << c.what;
        // A clear "false" is an answer, not a failure.
        const bool answered = c.available || std::string(c.what) == "false";
        // The reason must be empty exactly when the service gave a readable answer. That is how a
        // caller tells "not available" from "could not find out", as both return false.
        EXPECT_EQ(why.empty(), answered) << c.what << ": " << why;
    }
}

}  // namespace
