// Where the data folder lies: under $HOME when it is an absolute path, else under the account's
// home folder from the account database.

#include "core/constants.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// HOME belongs to the whole process, so the fixture saves it before each test and puts it back
// afterwards; otherwise a changed value would leak into later tests.
class DataFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* home = std::getenv("HOME")) saved_ = home;
    }
    void TearDown() override {
        // An empty optional means HOME was not set at all, which is restored as unset and not as
        // an empty text.
        if (saved_) {
            setenv("HOME", saved_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
    static fs::path account_home() {
        const passwd* pw = getpwuid(getuid());
        return pw && pw->pw_dir ? fs::path(pw->pw_dir) : fs::path();
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(DataFolder, FollowsAnAbsoluteHome) {
    setenv("HOME", "/tmp/pilot two", 1);
    EXPECT_EQ(default_app_dir(), fs::path("/tmp/pilot two/.brisko_zorvik"));
    // A trailing slash must not change the folder, hence the normalised comparison.
    setenv("HOME", "/srv/flights/", 1);
    EXPECT_EQ(default_app_dir().lexically_normal(), fs::path("/srv/flights/.brisko_zorvik"));
}

TEST_F(DataFolder, OtherwiseTheAccountsHome) {
    const fs::path account = account_home();
    // With an empty account home the expected path would be relative and the comparisons below
    // meaningless.
    ASSERT_FALSE(account.empty());
    // "~" is not expanded; it counts as relative like the others.
    for (const char* home : {"", "relative/home", "~", "./x"}) {
        setenv("HOME", home, 1);
        EXPECT_EQ(default_app_dir(), account / ".brisko_zorvik") << '"' << home << '"';
    }
    unsetenv("HOME");
    EXPECT_EQ(default_app_dir(), account / ".brisko_zorvik");
}

}  // namespace
}  // namespace zorvik
