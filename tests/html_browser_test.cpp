// Opens veldram's whole standard output with -h in headless Chromium, as
// `veldram -hp * > index.html` writes it, and checks the parsed page: hostile
// file names (in the echo lines and the links), header bytes and the
// program's own path must neither add mark-up nor move a link.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "listing_rows.h"

namespace {

// Runs in the page after the tool's output; reports through the document title in
// hex so that nothing it reports needs escaping.
const char kHarness[] = R"JS(
<script id="harness">
function hex(s) {
  var out = '';
  for (var i = 0; i < s.length; i++) {
    var c = s.charCodeAt(i);
    out += c < 256 ? (c < 16 ? '0' : '') + c.toString(16) : 'u' + c.toString(16) + '_';
  }
  return out;
}
function unpercent(s) {
  return s.replace(/%([0-9A-Fa-f]{2})/g, function(m, h) { return String.fromCharCode(parseInt(h, 16)); });
}
var allowed = {PRE: 1, HR: 1, B: 1, A: 1, I: 1};
var report = [];
var bad = [];
document.body.querySelectorAll('*').forEach(function(el) {
  if (el.id === 'harness') return;
  if (!allowed[el.tagName]) bad.push('element ' + el.tagName);
  for (var i = 0; i < el.attributes.length; i++)
    if (el.tagName !== 'A' || el.attributes[i].name !== 'href') bad.push('attribute ' + el.attributes[i].name);
});
if (window.injected) bad.push('script ran');
report.push('bad=' + hex(bad.join(',')));
var folder = location.href.replace(/[^\/]*$/, '');
document.querySelectorAll('a').forEach(function(a) {
  var url = new URL(a.href);
  var last = url.pathname.substring(url.pathname.lastIndexOf('/') + 1);
  // A file in the page's folder: not the folder itself, not the page.
  var where = a.href.substring(0, folder.length) === folder && url.search === '' && url.hash === ''
      && last.length > 0 && last.length === a.href.length - folder.length && a.href !== location.href
      ? 'here' : 'elsewhere';
  var name = unpercent(a.href.substring(folder.length));
  report.push('link=' + where + ',' + hex(name) + ',' + hex(a.textContent));
});
document.title = report.join(';');
</script>
)JS";

// The first path that can be executed wins, with VELDRAM_CHROMIUM ahead of the usual places. A
// variable naming something that cannot be executed is passed over, and an empty result means no
// browser.
std::string findChromium()
{
    const char* chosen = getenv("VELDRAM_CHROMIUM");
    const char* candidates[] = {chosen, "/usr/bin/chromium", "/usr/bin/chromium-browser"};
    for (const char* path : candidates)
        if (path != nullptr && access(path, X_OK) == 0)
            return path;
    return "";
}

// Takes the text between the first title tags of the dumped page, 7 being the length of "<title>".
// For "<title>bad=</title>" the tags are at 0 and 11, which leaves 11 - 0 - 7 = 4 characters. A
// missing tag gives an empty string, which the caller treats as a check that did not run.
std::string pageTitle(const std::string& dom)
{
    size_t start = dom.find("<title>");
    size_t end = dom.find("</title>");
    if (start == std::string::npos || end == std::string::npos)
        return "";
    return dom.substr(start + 7, end - start - 7);
}

struct HostileImage {
    std::string name;
    ImageFields fields;
    // When false, no file is written and fields is not used, so the tool's row for a file it
    // cannot open is tested with a hostile name too.
    bool exists;
};

TEST(HtmlInBrowser, HostileNamesAndTitlesStayTextAndLinksStayPut)
{
    std::string chromium = findChromium();
    // A missing browser fails the test in CI but only skips it elsewhere.
    if (chromium.empty()) {
        if (getenv("CI") != nullptr)
            FAIL() << "Chromium is required in CI (apt-get install chromium)";
        GTEST_SKIP() << "SKIPPED: no Chromium found (apt-get install chromium, or set VELDRAM_CHROMIUM)";
    }

    // Each name is used as a file name in the temporary folder, so it must not contain a slash.
    // Names with "#", "?" or "%" test the link's escaping: a raw "#" would start a fragment, and a
    // raw "%41" would be read back as "A".
    const HostileImage images[] = {
        {"x\" onmouseover=\"top.injected=1.gba", {"<img src=x>", "<b>\"", "&<"}, true},
        {"javascript:top.injected=1", {"\"><b>x</b>", "AAAA", "01"}, true},
        {"a#frag?q=1.gba", {"&amp;&lt;", "ABCD", "01"}, true},
        {"<script>top.injected=1.gba", {"</A><A HREF", "ABCD", "01"}, true},
        {"100% & done.gba", {"</PRE><HR>", "ABCD", "01"}, true},
        {"caf\xE9.gba", {"<script>x", "ABCD", "01"}, true},
        {"%41 encoded.gba", {"plain", "ABCD", "01"}, true},
        {" it's (1) ~$!*+,;=@.gba", {"<!--", "ABCD", "01"}, true},
        {"<img src=x onerror=top.injected=1>.gba", {"ABC", "ABCD", "01"}, true},
        {"<svg onload=top.injected=1>", {"ABC", "ABCD", "01"}, true},
        {"\"><img src=x onerror=top.injected=1>.gba", {}, false},
        // The base name ends at a backslash too: empty, "." or "..", which as
        // links would be the page, its folder and the one above.
        {"x\\..", {"DOTS", "ABCD", "01"}, true},
        {"y\\", {"EMPTY", "ABCD", "01"}, true},
        {"z\\.", {"DOT", "ABCD", "01"}, true},
    };

    TempDir dir;
    // The program's path is echoed too: run it from a folder with a hostile name.
    const std::string bin = dir / "<b onmouseover=top.injected=1>bin&amp;";
    std::filesystem::create_directory(bin);
    std::filesystem::copy_file(kVeldramBinary, bin + "/veldram");
    std::vector<std::string> args = {"-hp"};
    std::vector<std::string> expected;
    for (const HostileImage& image : images) {
        // The link text as the page should show it after parsing, with mark-up characters as plain
        // text. The row for a missing file is 44 padded characters between two spaces.
        std::string text = image.exists ? padded(image.fields.title, 16) : " " + padded("Couldn't open file", 44) + " ";
        if (image.exists)
            writeFile(dir / image.name, makeImage(image.fields));
        args.push_back(image.name);
        // Names are compared as bytes: the page turns %E9 back into character code 0xE9 and
        // reports e9, with no UTF-8 decoding on the way. Entries are added in argument order,
        // which is also the order the links must have.
        expected.push_back("link=here," + hexOf(image.name) + "," + hexOf(text));
    }

    // Runs in the folder that holds the images, so the relative names find them.
    RunResult listing = runTool(bin + "/veldram", args, dir.path);
    ASSERT_EQ(listing.status, 0);
    // Makes sure the program's hostile path really is in the output, as the page check would
    // otherwise say nothing about it.
    ASSERT_NE(listing.out.find("ARGV0]="), std::string::npos);
    // The page lies beside the images so that relative links resolve into their folder. The script
    // comes last, when all of the tool's output before it has been parsed.
    writeFile(dir / "page.html", listing.out + kHarness);

    // --dump-dom prints the page as it stands after its scripts ran, including the title the
    // harness set. The profile is kept in the temporary folder, apart from the user's own.
    RunResult browser = runTool(chromium,
                                {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                 "--user-data-dir=" + (dir / "profile"), "--dump-dom", "file://" + (dir / "page.html")},
                                dir.path, StdoutTo::file, 60);
    ASSERT_FALSE(browser.timedOut) << "Chromium did not finish within a minute";
    ASSERT_EQ(browser.status, 0) << browser.err;
    std::string report = pageTitle(browser.out);
    ASSERT_FALSE(report.empty()) << "the page's check did not run:\n" << browser.out;

    // Nothing after "bad=" means no unexpected element or attribute and no injected script. Names
    // and texts are in hex, so the separators cannot occur inside them, and one comparison covers
    // the number, order, target and text of the links.
    std::string wanted = "bad=";
    for (const std::string& link : expected)
        wanted += ";" + link;
    EXPECT_EQ(report, wanted);
}

}  // namespace
