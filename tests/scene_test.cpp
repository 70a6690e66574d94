#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "scene/scene.h"

namespace wireglobe {
namespace {

TEST(SceneTables, StartAtZeroWithTheirFullRanges) {
    const auto scene = std::make_unique<Scene>();
    const RealTable* graticule[] = {&scene->gx,  &scene->gy,  &scene->gz,  &scene->gxr,
                                    &scene->gyr, &scene->gzr, &scene->gsx, &scene->gsy};
    const RealTable* coastline[] = {&scene->cx,  &scene->cy,  &scene->cz,  &scene->cxr,
                                    &scene->cyr, &scene->czr, &scene->csx, &scene->csy};
    for (const RealTable* table : graticule) {
        EXPECT_EQ(table->last_index(), 1000) << table->name();
        for (int i = 0; i <= 1000; ++i) ASSERT_EQ((*table)(i), 0.0) << table->name() << "(" << i << ")";
    }
    for (const RealTable* table : coastline) {
        EXPECT_EQ(table->last_index(), 61656) << table->name();
        for (int i = 0; i <= 61656; ++i) ASSERT_EQ((*table)(i), 0.0) << table->name() << "(" << i << ")";
    }
    EXPECT_EQ(scene->dat(0, 0), FieldValue());
    EXPECT_EQ(scene->dat(61656, 2), FieldValue());
    EXPECT_EQ(scene->dat(61656, 2).number_value(), 0.0) << "an empty field reads as 0";
    EXPECT_FALSE(scene->dat.is_break(1));
}

TEST(SceneTables, AnIndexOutsideATableIsAFatalErrorThatNamesIt) {
    auto scene = std::make_unique<Scene>();
    struct Case {
        std::function<void()> access;
        const char* named;
    };
    const Case cases[] = {
        {[&] { scene->gx(1001) = 1; }, "gx (0..1000)"},       {[&] { (void)scene->gsy(-1); }, "gsy (0..1000)"},
        {[&] { (void)scene->czr(61657); }, "czr (0..61656)"}, {[&] { (void)scene->dat(61657, 1); }, "dat (row)"},
        {[&] { (void)scene->dat(1, 3); }, "dat (field)"},     {[&] { (void)scene->dat(-1, 1); }, "dat (row)"},
    };
    for (const Case& c : cases) {
        try {
            c.access();
            ADD_FAILURE() << "no error for " << c.named;
        } catch (const FatalError& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
        }
    }
}

TEST(FieldValues, OnlyTheExactTextNAIsABreak) {
    struct Case {
        FieldValue value;
        bool is_break;
    };
    const Case cases[] = {
        {FieldValue::text("NA"), true},  {FieldValue::text("na"), false}, {FieldValue::text("NA "), false},
        {FieldValue::text("Na"), false}, {FieldValue::number(0), false},  {FieldValue(), false},
    };
    for (const Case& c : cases) {
        RecordTable dat;
        dat(7, 1) = c.value;
        EXPECT_EQ(dat.is_break(7), c.is_break) << (c.value.is_text() ? c.value.text_value() : "a number");
    }
}

TEST(SceneTables, ARunOfEntriesIsCheckedAtBothEndsAndIsTheTablesOwn) {
    auto scene = std::make_unique<Scene>();
    const std::span<double> all = scene->gx.entries(0, 1000);
    EXPECT_EQ(all.size(), 1001u);
    scene->gx.entries(7, 9)[1] = 2.5;
    EXPECT_EQ(scene->gx(8), 2.5) << "a run is a view of the table itself";
    EXPECT_TRUE(scene->gx.entries(5, 4).empty());
    const struct { int first, last; } outside[] = {{-1, 3}, {3, 1001}, {1001, 1001}, {2000, 5}};
    for (const auto& run : outside) {
        try {
            (void)scene->gx.entries(run.first, run.last);
            ADD_FAILURE() << "no error for " << run.first << ".." << run.last;
        } catch (const FatalError& error) {
            EXPECT_NE(std::string(error.what()).find("gx (0..1000)"), std::string::npos) << error.what();
        }
    }
}

}  // namespace
}  // namespace wireglobe
