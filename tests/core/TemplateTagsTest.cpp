/*
 * Checks how template tags, written with braces or dollar signs, are found in a text and how a
 * named argument is read from one. A missing argument gives an empty string, but an unquoted value
 * without a valid end throws.
 */
#include <gtest/gtest.h>

#include "TemplateTags.h"
#include "VornException.h"

namespace {

QString S(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

TEST(TemplateTagsTest, GetTagArgument)
{
    struct Case { const char* tag; const char* arg; const char* expected; };
    // Names match in either case. Double quotes protect inner spaces while outer ones are trimmed;
    // single quotes stay in the value. A space ends an unquoted value, so one right after the
    // equals sign leaves it empty.
    const Case cases[] = {
        {"{property Field=Price }", "Field", "Price"},
        {"{property Field=\"Price\"}", "field", "Price"},
        {"{property Field=\" Sale Price \"}", "Field", "Sale Price"},
        {"{property Field= Price}", "Field", ""},
        {"{property Other=1}", "Field", ""},
        {"{property Field}", "Field", ""},
        {"{property Field=\"Price}", "Field", ""},
        {"$VornProperty Field=Price$", "Field", "Price"},
        {"$VornProperty Field=Price Format=x$", "Format", "x"},
        {"$VornProperty Field$=Price", "Field", ""},
        {"{property Field='Price' }", "Field", "'Price'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetTagArgument(S(c.tag), S(c.arg)), S(c.expected)) << c.tag;
    // An unquoted value that runs into the closing brace has no end.
    for (const char* tag : {"{property Field=Price}", "Field=<b>$"}) {
        try {
            GetTagArgument(S(tag), QStringLiteral("Field"));
            // Unlike FAIL, this does not leave the test, so the second tag is still tried.
            ADD_FAILURE() << tag;
        } catch (const VornException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("No argument found."));
        }
    }
}

TEST(TemplateTagsTest, FindTag)
{
    // The closing dollar sign of the searched name is not matched literally, so arguments may
    // stand before the tag's own end.
    EXPECT_EQ(FindTag(S("Dear $VornContactName$, see $VornPropertyList Max=3$."), S("$VornPropertyList$")),
              S("$VornPropertyList Max=3$"));
    EXPECT_EQ(FindTag(S("Dear $vorncontactname$"), S("$VornContactName")), S("$vorncontactname$"));
    EXPECT_EQ(FindTag(S("no end $VornX"), S("$VornX")), QString());
    EXPECT_EQ(FindTag(S("nothing"), S("$VornX$")), QString());
}
