// The administrator's settings on Linux: the [network] section of the policy file.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/admin_policy_reader.h"

namespace quillmar {
namespace {

class AdminPolicyFileTest : public ::testing::Test {
protected:
    AdminPolicy read(const QString& path) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("QUILLMAR_POLICY_FILE"), path);
        return readAdminPolicy(environment);
    }
    AdminPolicy readText(const QByteArray& text) {
        const QString path = dir.filePath(QStringLiteral("quillmar.conf"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        return read(path);
    }
    QTemporaryDir dir;
};

TEST_F(AdminPolicyFileTest, onlyTheFourNamesOfTheNetworkSectionAreRead) {
    const AdminPolicy policy = readText(
        "; Quillmar\n"
        "Site=outside.corp\n"
        "[other]\n"
        "ProxyMode=none\n"
        "[network]\n"
        "  Site = ombrelan.corp  \n"
        "# ProbeAddress=off\n"
        "ProxyMode=manual\r\n"
        "ProxyUrl=http://ayse:a,b@c%20d@proxy.corp:3128\n"
        "Unknown=1\n"
        "siteX=no\n");
    EXPECT_TRUE(policy.problems.empty());
    const std::map<std::string, std::string> expected = {
        {"Site", "ombrelan.corp"},
        {"ProxyMode", "manual"},
        {"ProxyUrl", "http://ayse:a,b@c%20d@proxy.corp:3128"},
    };
    EXPECT_EQ(policy.values, expected);
}

TEST_F(AdminPolicyFileTest, noFileIsNoPolicyAndAnUnreadableOneIsOneLine) {
    const AdminPolicy missing = read(dir.filePath(QStringLiteral("absent.conf")));
    EXPECT_TRUE(missing.values.empty());
    EXPECT_TRUE(missing.problems.empty());

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.conf")));
    const AdminPolicy folder = read(dir.filePath(QStringLiteral("folder.conf")));
    EXPECT_TRUE(folder.values.empty());
    EXPECT_EQ(folder.problems.size(), 1u);

    const AdminPolicy huge = readText("[network]\nSite=" + QByteArray(100 * 1024, 'a') + '\n');
    EXPECT_TRUE(huge.values.empty());
    EXPECT_EQ(huge.problems.size(), 1u);
}

}  // namespace
}  // namespace quillmar
