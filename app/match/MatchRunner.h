#pragma once

#include "app/match/MatchOptions.h"
#include "app/match/MatchReport.h"
#include "app/match/SideBySide.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

class CPixelImage;
class CRecognizer;

namespace MatchRunner {

// Trains on options.training and runs the demo's recognition pass once per scene, in order.
// Results go to results through the report writer of the chosen format; messages
// about unreadable pictures, failed training and unwritable output pictures go to stderr,
// one line each naming the file. The diagnostics the recognition code reports while a picture
// is worked on belong to that picture (MatchDiagnostics), when the program's diagnostics
// function is MatchDiagnostics::Receive. A scene that cannot be read is reported and
// skipped; the others are still processed. Returns the exit code: 0 when everything succeeded, 1
// otherwise.
int Run(const MatchOptions& options, std::FILE* results);

// The parts of a run that the video run shares.

// Whether the side-by-side pictures of options.outputPattern can be created, checked before
// any work: in each folder that the pattern gives for the run's scene numbers (for a video
// run, the first frame's), the first output file of that folder is created under its
// temporary name and removed again, as the picture itself will be written. False with the
// line for stderr in *message naming that file and why. True without an output and for a
// video recording (the video run checks that one itself). A picture that cannot be written
// later on (a full disk, a later scene's name taken by a folder) is still reported by the
// pass that writes it.
bool OutputCanBeCreated(const MatchOptions& options, std::string* message);

// Reads options.training and makes a recognizer trained on it with options.recognition, which
// draws its display images only when there is an output (options.outputPattern); fills
// *training. Null after the message on stderr when the picture cannot be read or has no
// features (training->error says why).
std::unique_ptr<CRecognizer> TrainOnPicture(const MatchOptions& options, TrainingResult* training);

// Receives the two display images of a pass (scene on the left, training picture on the
// right) and the found object's outline (null when it was not found) to write them somewhere;
// false with the line for stderr in *message.
using FrameOutput =
    std::function<bool(const CPixelImage& sceneDisplay, const CPixelImage& trainingDisplay,
                       const SideBySide::ObjectOutline* outline, std::string* message)>;

// The recognizer on frame as scene number scene->number, then the output, each stage timed
// into scene->times (the load time is the caller's). The displays go to output when there is
// one, else to the side-by-side picture of options.outputPattern, if any. False, with the line
// for stderr in *message, when the classification or the output failed.
bool ProcessFrame(const MatchOptions& options, CRecognizer* recognizer, const CPixelImage& frame,
                  SceneResult* scene, std::string* message, const FrameOutput& output);
// The same on a frame the recognizer takes over (CRecognizer::Recognize): its memory is
// released, or becomes a working image, during the pass.
bool ProcessFrame(const MatchOptions& options, CRecognizer* recognizer,
                  std::unique_ptr<CPixelImage> frame, SceneResult* scene, std::string* message,
                  const FrameOutput& output);

}  // namespace MatchRunner
