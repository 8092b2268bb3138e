// The routing table with real window-system input, for image panes and OpenGL panes.

#include "GuiTestSupport.h"
#include "PaneRoutingTable.h"

#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

// Rows and pane kinds appear by name in the test output.
void PrintTo(const RoutingRow& row, std::ostream* stream) { *stream << row.name; }
// Every kind other than ImagePane prints as GLPane; RowName uses the same text for the test names.
void PrintTo(WidgetKind kind, std::ostream* stream) {
    *stream << (kind == WidgetKind::ImagePane ? "ImagePane" : "GLPane");
}

namespace {

class PaneRoutingTest : public testing::TestWithParam<std::tuple<WidgetKind, RoutingRow>> {
protected:
    // One input source serves all rows of the suite; when it is null, the reason stays in why for
    // the tests to print.
    static void SetUpTestSuite() { input = CreateTestInput(&why).release(); }
    static void TearDownTestSuite() {
        delete input;
        input = nullptr;
    }

    static CTestInputInterface* input;
    static std::string why;
};

CTestInputInterface* PaneRoutingTest::input = nullptr;
std::string PaneRoutingTest::why;

TEST_P(PaneRoutingTest, ReceiverGetsTheRowsLog) {
    // Without an input source each row fails here with the reason, before the runner could use the
    // null pointer.
    ASSERT_NE(input, nullptr) << why;
    const WidgetKind kind = std::get<0>(GetParam());
    const RoutingRow& row = std::get<1>(GetParam());
    std::string failure;
    const std::vector<std::string> log =
        RunRoutingRow(TestApplicationHandler(), input, kind, row, &failure);
    // A failure text means that the input did not go through, so the log would say nothing about
    // routing.
    ASSERT_EQ(failure, "");
    EXPECT_EQ(log, ExpectedLog(row, kind));
}

// Joins kind and row as in "ImagePane_" plus the row's name. GoogleTest accepts only letters,
// digits and underscores here and wants each name once, which binds the names in the table.
std::string RowName(const testing::TestParamInfo<std::tuple<WidgetKind, RoutingRow>>& info) {
    std::ostringstream name;
    PrintTo(std::get<0>(info.param), &name);
    return name.str() + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Rows, PaneRoutingTest,
                         testing::Combine(testing::Values(WidgetKind::ImagePane,
                                                          WidgetKind::GLPane),
                                          testing::ValuesIn(PaneRoutingRows())),
                         RowName);

}  // namespace
