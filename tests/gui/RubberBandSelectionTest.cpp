// The selection state machine of image panes without any window: each row feeds presses,
// moves and releases over a pane whose image is 40 x 30 pixels (or another size the row
// gives) and names the log of what the machine reports and asks to repaint.

#include "gui/MainWindowEventInterface.h"
#include "gui/RubberBandSelection.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr int kImageWidth = 40;
constexpr int kImageHeight = 30;

class CLogReceiver : public CMainWindowEventInterface {
public:
    void OnRectangleSelected(Widget*, int left, int top, int right, int bottom) override {
        log->push_back("RectangleSelected(" + std::to_string(left) + "," + std::to_string(top) +
                       "," + std::to_string(right) + "," + std::to_string(bottom) + ")");
    }
    void OnPointClicked(Widget*, int x, int y) override {
        log->push_back("PointClicked(" + std::to_string(x) + "," + std::to_string(y) + ")");
    }
    std::vector<std::string>* log = nullptr;
};

struct Step {
    enum class Action { Press, Move, Release, ReleaseWithoutReceiver, Image };
    Action action;
    int x = 0;  // for Image: the new width
    int y = 0;  // for Image: the new height
};

Step Press(int x, int y) { return {Step::Action::Press, x, y}; }
Step Move(int x, int y) { return {Step::Action::Move, x, y}; }
Step Release() { return {Step::Action::Release}; }
Step ReleaseWithoutReceiver() { return {Step::Action::ReleaseWithoutReceiver}; }
Step Image(int width, int height) { return {Step::Action::Image, width, height}; }

struct SelectionRow {
    const char* name;
    std::vector<Step> steps;
    // "Repaint(l,t,r,b|l,t,r,b)" for a move (now | before), "Ended" for a release that ended a
    // selection, the receiver's calls, "Outline(sx,sy,cx,cy)" after a step that leaves the
    // outline shown.
    std::vector<std::string> expected;
};

std::string Rectangle(const PaneRectangle& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

class RubberBandSelectionTest : public testing::TestWithParam<SelectionRow> {};

TEST_P(RubberBandSelectionTest, ReportsAndRepaintsAsTheRowSays) {
    std::vector<std::string> log;
    CLogReceiver receiver;
    receiver.log = &log;
    CRubberBandSelection selection;
    int width = kImageWidth;
    int height = kImageHeight;
    Widget* pane = nullptr;
    for (const Step& step : GetParam().steps) {
        switch (step.action) {
            case Step::Action::Press:
                selection.Start(step.x, step.y, width, height);
                break;
            case Step::Action::Move: {
                PaneRectangle now{};
                PaneRectangle before{};
                if (selection.Update(step.x, step.y, width, height, &now, &before)) {
                    log.push_back("Repaint(" + Rectangle(now) + "|" + Rectangle(before) + ")");
                }
                break;
            }
            case Step::Action::Release:
            case Step::Action::ReleaseWithoutReceiver:
                if (selection.End(step.action == Step::Action::Release ? &receiver : nullptr,
                                  pane)) {
                    log.push_back("Ended");
                }
                break;
            case Step::Action::Image:
                width = step.x;
                height = step.y;
                break;
        }
        if (selection.OutlineShown()) {
            log.push_back("Outline(" + std::to_string(selection.StartX()) + "," +
                          std::to_string(selection.StartY()) + "," +
                          std::to_string(selection.CurrentX()) + "," +
                          std::to_string(selection.CurrentY()) + ")");
        }
    }
    EXPECT_EQ(log, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RubberBandSelectionTest,
    testing::Values(
        SelectionRow{"DragReportsTheOrderedRectangle",
                     {Press(10, 20), Move(5, 25), Release()},
                     {"Repaint(5,20,10,25|10,20,10,20)", "Outline(10,20,5,25)",
                      "RectangleSelected(5,20,10,25)", "Ended"}},
        SelectionRow{
            "ClickReportsThePoint", {Press(7, 8), Release()}, {"PointClicked(7,8)", "Ended"}},
        SelectionRow{"BackToTheStartIsAClick",
                     {Press(7, 8), Move(9, 9), Move(7, 8), Release()},
                     {"Repaint(7,8,9,9|7,8,7,8)", "Outline(7,8,9,9)", "Repaint(7,8,7,8|7,8,9,9)",
                      "PointClicked(7,8)", "Ended"}},
        SelectionRow{"PressOutsideTheImageStartsNothing",
                     {Press(40, 5), Move(10, 10), Release(), Press(-1, 3), Release()},
                     {}},
        SelectionRow{
            "PaneWithoutImageStartsNothing", {Image(0, 0), Press(0, 0), Move(1, 1), Release()}, {}},
        SelectionRow{
            "MovesOutsideTheImageAreIgnored",
            {Press(10, 10), Move(20, 25), Move(50, 25), Move(20, -1), Release()},
            {"Repaint(10,10,20,25|10,10,10,10)", "Outline(10,10,20,25)", "Outline(10,10,20,25)",
             "Outline(10,10,20,25)", "RectangleSelected(10,10,20,25)", "Ended"}},
        // The second press cancels without a report; the outline is no longer shown, and the
        // release after it ends nothing.
        SelectionRow{
            "SecondPressCancels",
            {Press(1, 1), Move(3, 3), Press(5, 5), Release(), Press(6, 6), Release()},
            {"Repaint(1,1,3,3|1,1,1,1)", "Outline(1,1,3,3)", "PointClicked(6,6)", "Ended"}},
        SelectionRow{"WithoutReceiverTheSelectionStillEnds",
                     {Press(1, 2), Move(5, 6), ReleaseWithoutReceiver(), Release()},
                     {"Repaint(1,2,5,6|1,2,1,2)", "Outline(1,2,5,6)", "Ended"}},
        // The inside test uses the size of the latest image.
        SelectionRow{"ALaterSmallerImageLimitsTheMoves",
                     {Press(10, 10), Image(15, 15), Move(20, 12), Move(14, 14), Release()},
                     {"Repaint(10,10,14,14|10,10,10,10)", "Outline(10,10,14,14)",
                      "RectangleSelected(10,10,14,14)", "Ended"}}),
    [](const testing::TestParamInfo<SelectionRow>& row) { return std::string(row.param.name); });

}  // namespace
