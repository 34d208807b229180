// What the sign-in tests share: a private settings folder, the directory and company databases
// loaded from the fixtures into scratch databases of the sandbox, and a fresh run state.
#pragma once

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "company_database.h"
#include "sandbox_env.h"
#include "scripted_dialogs.h"

namespace dalmoset::testing {

// A server account of its own with only the rights given on one database, dropped again at the
// end.
class LimitedAccount {
public:
    LimitedAccount(const std::string& database, const std::string& grants);
    ~LimitedAccount();
    LimitedAccount(const LimitedAccount&) = delete;
    LimitedAccount& operator=(const LimitedAccount&) = delete;
    const std::string& name() const { return name_; }
    const std::string& password() const { return password_; }

private:
    std::string Account() const { return "'" + name_ + "'@'127.0.0.1'"; }
    std::string name_, password_;
};

class SignInTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The directory database, with the "SQLUNIT_" keys of the open settings file pointing at it.
    void UseDirectory();
    // A company database with the users table as the fixture has it; the work state's server
    // values point at it.
    void UseCompany();
    std::unique_ptr<QTemporaryDir> home_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<ScopedDialogs> scoped_;
    std::unique_ptr<FixtureDatabase> directory_;
    std::unique_ptr<FixtureDatabase> company_;
};

}  // namespace dalmoset::testing
