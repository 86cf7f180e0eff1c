// quillmar-box on Windows takes its arguments as wide strings: a box in a folder named with
// Turkish letters, a key and a text with them, all through the tool as a real process.

#include <gtest/gtest.h>

#include <string>

#include "storage/local_box.h"
#include "support/temp_dir.h"
#include "windows_child.h"

namespace quillmar {
namespace {

using testing::besideThisProgram;
using testing::quoted;
using testing::runChild;
using testing::TempDir;

testing::ChildRun runTool(const std::wstring& arguments) {
    return runChild(quoted(besideThisProgram(L"quillmar-box.exe").wstring()) + L" " + arguments);
}

// The C runtime writes "\n" to a redirected stdout as "\r\n".
std::string withoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

TEST(BoxTool, readsAndWritesABoxInAFolderNamedWithTurkishLetters) {
    TempDir temp;
    const auto folder = temp.path() / L"Belgeler ğüşıöç İĞÜŞÖÇ" / L"quillmar";
    std::filesystem::create_directories(folder);
    const std::wstring dir = quoted(folder.wstring());

    const testing::ChildRun put = runTool(L"put " + dir + L" db kullanıcı \"Gökçe Işıl\"");
    ASSERT_EQ(put.exitCode, 0) << put.output;
    EXPECT_TRUE(std::filesystem::exists(folder / "db.box"));
    {
        auto box = LocalBox::open("db", folder);
        ASSERT_TRUE(box.ok()) << box.message();
        EXPECT_EQ((*box)->getText("kullanıcı"), "Gökçe Işıl");
    }

    const testing::ChildRun get = runTool(L"get " + dir + L" db kullanıcı");
    EXPECT_EQ(get.exitCode, 0);
    EXPECT_EQ(withoutLineEnd(get.output), "Gökçe Işıl");

    const testing::ChildRun dump = runTool(L"dump " + dir + L" db");
    EXPECT_EQ(dump.exitCode, 0);
    EXPECT_NE(dump.output.find("Gökçe Işıl"), std::string::npos) << dump.output;

    const testing::ChildRun clear = runTool(L"clear " + dir + L" db");
    EXPECT_EQ(clear.exitCode, 0);
    EXPECT_EQ(withoutLineEnd(clear.output), "1");
    EXPECT_EQ(runTool(L"get " + dir + L" db kullanıcı").exitCode, 1);
}

}  // namespace
}  // namespace quillmar
