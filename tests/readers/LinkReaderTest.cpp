// SPDX-License-Identifier: Apache-2.0
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PeopleText.h"
#include "SampleFiles.h"
#include "readers/LinkFinder.h"
#include "readers/MailReader.h"
#include "readers/MessageBackupReader.h"
#include "readers/ReaderLimits.h"

namespace keepsakes {
namespace {

/// "<url>[ | <title>[ | <description>]]" of each link, joined by blanks.
std::string toldLinks(const LinkList& list) {
    std::string text;
    for (const auto& link : list.links()) {
        if (!text.empty()) text += ' ';
        text += link.url;
        if (!link.title.empty()) text += " | " + link.title;
        if (!link.description.empty()) text += " | " + link.description;
    }
    return text;
}

std::string inText(const std::string& text) {
    LinkList links;
    findLinks(text, links);
    return toldLinks(links);
}

std::string inHtml(const std::string& html) {
    LinkList links;
    findHtmlLinks(html, links);
    return toldLinks(links);
}

TEST(LinkFinder, TakesLinksOutOfSentences) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"see https://x.org/a, or http://y.org.", "https://x.org/a http://y.org"},
        {"(https://x.org/a_(b)) [http://y.org]", "https://x.org/a_(b) http://y.org"},
        {"http://x.org/a[1], http://y.org[12]. http://z.org/?k[1]",
         "http://x.org/a http://y.org http://z.org/?k[1]"},
        {"<https://x.org?a=1&b=2#c> \"http://y.org/'\"", "https://x.org?a=1&b=2#c http://y.org/"},
        {"HTTPS://X.Org/Path and again https://x.org/Path", "https://x.org/Path"},
        {"https://x.org/k\xC3\xA4se\xE2\x80\x9D", "https://x.org/k%C3%A4se"},
        {"HTTP://\xC3\xB6rtchen.AT/ http://%C3%B6rtchen.At/", "http://%C3%B6rtchen.at/"},
        {"xhttp://a.org ftp://b.org mailto:c@d.org http:// https://, ://", ""},
        {"https://user:secret@x.org/ http://-x.org", ""},
        {"https://x.org/" + std::string(3000, 'a') + " http://y.org", "http://y.org"},
        {"http://http://x.org", "http://http://x.org"},
    };
    for (const auto& [text, links] : cases) EXPECT_EQ(inText(text), links) << text;
    std::string many;
    for (int i = 0; i < 100; ++i) many += fmt::format("http://x.org/{} ", i);
    LinkList links;
    findLinks(many, links);
    EXPECT_EQ(links.links().size(), limits::kMostLinks);
}

TEST(LinkFinder, TakesTitlesFromTheTextOfHtmlLinks) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<p><a href='https://x.org/?a=1&amp;b=2'>Caf&eacute;\n<b>Anna</b></a> text",
         "https://x.org/?a=1&b=2 | Caf\xC3\xA9 Anna"},
        {"<A HREF=http://x.org TITLE='About'><img alt='A picture' src='http://spy.org'></A>",
         "http://x.org | A picture | About"},
        {"<a href='http://x.org'>http://x.org</a><a href='http://y.org'>y.org</a>",
         "http://x.org http://y.org"},
        {"<a href='http://x.org'>One<a href='http://y.org'>Two",
         "http://x.org | One http://y.org |"
         " Two"},
        {"<blockquote><a href='http://old.org'>o</a></blockquote><a href='http://new.org'>n</a>",
         "http://new.org | n"},
        {"<script>'<a href=\"http://x.org\">'</script><!-- <a href='http://y.org'> -->", ""},
        {"<a href='javascript:x'>a</a><a>b</a><a href='mailto:a@b.org'>c</a>", ""},
        {"<a href='http://x.org'>" + std::string(300, 'x') + "</a>",
         "http://x.org | " + std::string(limits::kLongestName, 'x')},
    };
    for (const auto& [html, links] : cases) EXPECT_EQ(inHtml(html), links) << html;
    std::string deep = "<a href='http://x.org'>x</a>";
    for (int i = 0; i < 20000; ++i) deep += "<b></x>";
    EXPECT_EQ(inHtml(deep), "http://x.org | x");
}

const std::string kLinkMail =
    "From: anna@x.org\nDate: Fri, 14 Jun 2024 08:00:00 +0200\nMIME-Version: 1.0\n";
const std::string kMessage = "0 -- 2024-06-14T06:00:00Z mailto:anna@x.org: \n";

/// What a mail of those lines behind its head tells beside itself, whether it stands alone or in a
/// mailbox.
std::string links(const std::string& lines) {
    PeopleText alone;
    EXPECT_TRUE(readMail(inPieces(kLinkMail + lines, 7), kReadOn, alone));
    PeopleText boxed;
    const std::string separator = "From a Fri Jun 14 08:00:00 2024\n";
    const auto box = separator + kLinkMail + lines + "\n" + separator + kLinkMail + "\n";
    EXPECT_TRUE(readMailbox(inPieces(box, 7), kReadOn, boxed));
    EXPECT_EQ(boxed.text, alone.text + kMessage);
    EXPECT_TRUE(alone.text.starts_with(kMessage)) << alone.text;
    return alone.text.substr(std::min(kMessage.size(), alone.text.size()));
}

TEST(MailLinks, ComeFromTheTextPartsDecoded) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"\nhttp://x.org\n> http://quoted.org\n-- \nhttp://signature.org\n", "link http://x.org\n"},
        {"\nhttp://x.org\n" + std::string(40, '_') + "\nhttp://list.org\n", "link http://x.org\n"},
        {"Content-Type: text/plain\nContent-Transfer-Encoding: Quoted-Printable\n\n"
         "http://x.org/?a=3D1=\n23=zz\n",
         "link http://x.org/?a=123=zz\n"},
        {"Content-Type: text/html; charset=iso-8859-1\nContent-Transfer-Encoding: base64\n\n"
         // <a href="http://x.org">K\xE4se</a>
         "PGEgaHJlZj0iaHR0cDovL3gu\nb3JnIj5L5HNlPC9hPg==\n",
         "link http://x.org | K\xC3\xA4se\n"},
        {"Content-Type: multipart/mixed;\n boundary=\"a b\"\n\nhttp://preamble.org\n--a b\n"
         "Content-Type: multipart/alternative; boundary=c\n\n--c\n\nhttp://x.org\n--c\n"
         "Content-Type: text/html\n\n<a href='http://x.org'>Title</a>\n--c--\nhttp://no.org\n--a "
         "b\n"
         "Content-Type: text/plain\nContent-Disposition: attachment\n\nhttp://file.org\n--a b\n"
         "Content-Type: image/png\n\nhttp://picture.org\n--a b\nContent-Type: message/rfc822\n\n"
         "Subject: http://no.org\n\nhttp://forwarded.org\n--a b--\nhttp://epilogue.org\n",
         "link http://x.org | Title\nlink http://forwarded.org\n"},
        {"Content-Type: multipart/mixed\n\nhttp://x.org\n", ""},
        {"X-Status: F\n\nhttp://x.org\n", "link http://x.org *\n"},
        {"X-Mozilla-Status: 0005\n\nhttp://x.org\n", "link http://x.org *\n"},
        {"\n" + std::string(limits::kLongestMail, '\n') + "http://late.org\n", ""},
    };
    for (const auto& [lines, told] : cases) EXPECT_EQ(links(lines), told) << lines.substr(0, 500);
    PeopleText deleted;
    EXPECT_TRUE(readMailbox(
        inPieces("From a Fri Jun 14 08:00:00 2024\n" + kLinkMail + "X-Status: D\n\nhttp://x.org\n",
                 7),
        kReadOn, deleted));
    EXPECT_EQ(deleted.text, "");
}

TEST(MessageLinks, AreAllThatIsReadOfABackupsTexts) {
    const std::string date = " date='1718344800000' ";
    const std::string at = "2024-06-14T06:00:00Z ";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<sms address='111111111' type='1'" + date +
             "body='Look &quot;http://x.org/?a=1&amp;b=&#39;2&quot; &#55357;&#56832;&bad;"
             "&#10;http://y.org/k&#228;se &lt;http://z.org&gt;' locked='1'/>",
         "2 <- " + at +
             "tel:111111111: \nlink http://x.org/?a=1&b='2 *\n"
             "link http://y.org/k%C3%A4se *\nlink http://z.org *\n"},
        {"<mms msg_box='1' address='111111111'" + date +
             "><parts><part ct='text/plain' text='http://x.org'/><part text='null'"
             " data='http://no.org'/></parts></mms>",
         "3 <- " + at + "tel:111111111: \nlink http://x.org\n"},
        {"<sms address='111111111' type='1'" + date + "body='" + std::string(3000000, 'A') +
             " http://late.org'/>",
         "2 <- " + at + "tel:111111111: \n"},
    };
    for (const auto& [element, expected] : cases) {
        for (const std::size_t pieces : {1U, 70000U}) {
            PeopleText told;
            const auto bytes = "<smses>" + element + "</smses>";
            EXPECT_TRUE(readMessageBackup(inPieces(bytes, pieces), kReadOn, told));
            EXPECT_EQ(told.text, expected) << element.substr(0, 300);
        }
    }
}

}  // namespace
}  // namespace keepsakes
