// A program built without the coastline resource: the saver's load fails
// with a message that names the program and says what to do, never silently.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/coastline_file.h"
#include "scene/fatal_error.h"

namespace wireglobe {
namespace {

TEST(CoastlineResource, AProgramWithoutItIsAFatalErrorNamingTheProgram) {
    auto dat = std::make_unique<RecordTable>();
    try {
        read_shipped_coastlines(*dat);
        FAIL() << "read coastlines from a program that carries none";
    } catch (const FatalError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("coastline data (data.dat)"), std::string::npos) << message;
        EXPECT_NE(message.find("coastline_resource_missing_test.exe"), std::string::npos) << message;
        EXPECT_NE(message.find("built without it"), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace wireglobe
