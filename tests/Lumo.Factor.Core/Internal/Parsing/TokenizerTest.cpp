#include "Lumo.Factor.Core/Internal/Parsing/Tokenizer.h"
#include "Platform/Exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Lumo::Factor::Core::Internal {
namespace {

// The token stream up to and including End, written with Token::ToString.
std::string Stream(const std::string& text)
{
    Tokenizer tokenizer(text);
    std::string out;
    for (int guard = 0; guard < 1000; ++guard) {
        const Token token = tokenizer.Next();
        out += out.empty() ? "" : " ";
        out += token.ToString();
        if (token.Kind == TokenKind::End) {
            return out;
        }
    }
    return out + " ...";
}

std::string ErrorOf(const std::string& text)
{
    try {
        Stream(text);
    }
    catch (const Platform::FormatException& error) {
        return error.Message();
    }
    return "(no error)";
}

TEST(TokenizerTest, TokenStreams)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  $close  ", "Field(close) End"},
        {"$$close", "Field(close) End"},
        {"Ref($close,-1)", "Identifier(Ref) LParen Field(close) Comma Minus Number(1) RParen End"},
        {"2**-1", "Number(2) Power Minus Number(1) End"},
        {"2***3", "Number(2) Power Star Number(3) End"},
        {"a>=b<=c>d<e==f!=g", "Identifier(a) GreaterEqual Identifier(b) LessEqual Identifier(c) Greater Identifier(d) "
                              "Less Identifier(e) EqualEqual Identifier(f) NotEqual Identifier(g) End"},
        {"&&||~/", "Ampersand Ampersand Pipe Pipe Tilde Slash End"},
        {"'it\\'s'", "String(it's) End"},
        {"\"it's\"", "String(it's) End"},
        {"'a\\qb'", "String(aqb) End"},
        {"'a\\\\b'", "String(a\\b) End"},
        {"'open", "String(open) End"},
        {"'end\\", "String(end\\) End"},
        {"1.5e3", "Number(1500) End"},
        {"1.", "Number(1) End"},
        {".5", "Number(0.5) End"},
        {"1.e5", "Number(100000) End"},
        {"2E-5", "Number(2E-05) End"},
        {"1e20", "Number(1E+20) End"},
        {"1.2.3", "Number(1.2) Number(0.3) End"},
        {"a.b.c(1)", "Identifier(a.b.c) LParen Number(1) RParen End"},
        {"Ext.TSZScore a..b _x1", "Identifier(Ext.TSZScore) Identifier(a..b) Identifier(_x1) End"},
        {"2abc", "Number(2) Identifier(abc) End"},
        // Letters of any script and the fullwidth punctuation belong to field names.
        {"$收盘价（前复权）", "Field(收盘价（前复权）) End"},
        {"$a、b：c", "Field(a、b：c) End"},
        // U+3000 and U+00A0 are white space.
        {"\u3000$x\u00a0", "Field(x) End"},
        {"\u0085$x\u2028+\u205f1", "Field(x) Plus Number(1) End"},
        // Digits of any script belong to field names.
        {"$x\u0661", "Field(x\u0661) End"},
        {"", "End"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Stream(text), expected) << text;
    }
}

TEST(TokenizerTest, NumberValues)
{
    Tokenizer overflow("1e400 1e-400 0.1");
    EXPECT_EQ(overflow.Next().Number, INFINITY);
    EXPECT_EQ(overflow.Next().Number, 0.0);
    EXPECT_EQ(overflow.Next().Number, 0.1);
}

TEST(TokenizerTest, EndRepeats)
{
    Tokenizer tokenizer("x");
    EXPECT_EQ(tokenizer.Next().Kind, TokenKind::Identifier);
    EXPECT_EQ(tokenizer.Next().Kind, TokenKind::End);
    EXPECT_EQ(tokenizer.Next().Kind, TokenKind::End);
}

TEST(TokenizerTest, Failures)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"$", "Expected a field name after '$'."},
        {"$$$x", "Expected a field name after '$'."},
        {"$ x", "Expected a field name after '$'."},
        {"1e", "Invalid exponent in number literal."},
        {"1e+", "Invalid exponent in number literal."},
        {"1ex", "Invalid exponent in number literal."},
        // Arabic-Indic digits are digits to the scanner but no number.
        {"\u0663", "Invalid number literal: '\u0663'."},
        {"1\u0663", "Invalid number literal: '1\u0663'."},
        {"a=b", "Use '==' for equality."},
        {"!a", "Use '!=' for not-equal."},
        {"a % b", "Unexpected character '%'."},
        {"$a.b", "Unexpected character '.'."},
        {"#", "Unexpected character '#'."},
        // Zero-width space is not White_Space; a superscript digit is no decimal digit.
        {"$x\u200b", "Unexpected character '\u200b'."},
        {"$x\u00b2", "Unexpected character '\u00b2'."},
        // An invalid UTF-8 byte reads as U+FFFD.
        {"$x + \xff", "Unexpected character '\uFFFD'."},
        // A character outside the BMP is two surrogates; the first one is reported.
        {"\U0001F600", "Unexpected character '\uFFFD'."},
        // Control characters are written escaped: a NUL would cut the text short for a C host.
        {std::string("$x\0 + 1", 7), "Unexpected character '\\u0000'."},
        {"$x\x1b", "Unexpected character '\\u001B'."},
        {"$x\x7f", "Unexpected character '\\u007F'."},
        {"$x\u009f", "Unexpected character '\\u009F'."},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ErrorOf(text), expected) << text;
    }
}

TEST(TokenizerTest, ErrorIsRaisedAtTheOffendingTokenOnly)
{
    Tokenizer tokenizer("$a + % b");
    EXPECT_EQ(tokenizer.Next().Kind, TokenKind::Field);
    EXPECT_EQ(tokenizer.Next().Kind, TokenKind::Plus);
    EXPECT_THROW(tokenizer.Next(), Platform::FormatException);
}

} // namespace
} // namespace Lumo::Factor::Core::Internal
