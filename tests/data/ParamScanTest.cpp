/*
 * Runs scanParameters over a table of commands and compares the rewritten text, where question
 * marks replace parameters, and the parameter names in order of appearance.
 */
#include "data/ParamScan.h"

#include <gtest/gtest.h>

using namespace quelvane;

TEST(ParamScan, Table)
{
    struct Case
    {
        QString command;
        QString text;
        QStringList parameters;
    };
    // Outside quotes a doubled colon becomes one, so a:::b gives a:? and the third colon opens
    // parameter b. A name runs up to a blank, comma, semicolon, closing bracket or line break,
    // which makes a+1 one name. A colon with nothing after it gives an empty name, even inside an
    // SQL comment.
    const Case cases[] = {
        {"select * from t", "select * from t", {}},
        {"", "", {}},
        {"where a = :id)", "where a = ?)", {"id"}},
        {"where a = :id", "where a = ?", {"id"}},
        {"select 1 -- a: b", "select 1 -- a? b", {""}},
        {"select '::' , x::int", "select '::' , x:int", {}},
        {"select ':a', \":b\", `:c`", "select ':a', \":b\", `:c`", {}},
        // A quote of another kind inside a quoted text neither opens nor closes anything.
        {"select '\"' , :p", "select '\"' , ?", {"p"}},
        {"select \"it's\" , :p", "select \"it's\" , ?", {"p"}},
        // Doubled quotes are two toggles and leave the state as it was.
        {"select 'it''s :no', :yes", "select 'it''s :no', ?", {"yes"}},
        {"values(:a,:b;:c\r\n:d\n:e)", "values(?,?;?\r\n?\n?)", {"a", "b", "c", "d", "e"}},
        {"x = :a+1 and y=:b", "x = ? and y=?", {"a+1", "b"}},
        {"x = :'a b' + 1", "x = ? + 1", {"'a b'"}},
        {"a:::b", "a:?", {"b"}},
        {"::x", ":x", {}},
        {"t:", "t?", {""}},
        {"'unclosed :x", "'unclosed :x", {}},
        {"Рубли = :сумма, 1", "Рубли = ?, 1", {"сумма"}},
    };
    for (const Case& c : cases) {
        const ScannedCommand scanned = scanParameters(c.command);
        EXPECT_EQ(scanned.text, c.text) << c.command.toStdString();
        EXPECT_EQ(scanned.parameters, c.parameters) << c.command.toStdString();
    }
}
