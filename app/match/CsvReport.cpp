#include "app/match/ReportWriter.h"

// CSV for spreadsheets and scripts (--csv, RFC 4180): a header row, then one row per scene or
// processed video frame, written as each is done. A scene that could not be worked on has its
// number, file and error and empty fields otherwise; so has a fit that did not happen (fewer
// than 3 kept matches), and a stage that did not run. Fields with a comma, a quote or a line
// break are quoted, with quotes doubled.

#include <cstdio>

namespace {

constexpr const char* kHeader =
    "number,file,found,matches_kept,mean_reprojection_error_px,a11,a12,a13,a21,a22,a23,"
    "load_ms,conversion_ms,features_ms,matching_ms,crosses_and_matches_ms,ransac_ms,"
    "match_lines_ms,affine_fit_ms,output_ms,total_ms,error\n";

std::string Quoted(const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Milliseconds to the microsecond; empty for a stage that did not run.
std::string Milliseconds(double ms) {
    if (ms < 0.0) return std::string();
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms);
    return text;
}

std::string Row(const SceneResult& scene) {
    std::string row = std::to_string(scene.number) + "," + Quoted(scene.file) + ",";
    if (!scene.processed) return row + ",,,,,,,,,,,,,,,,,,," + Quoted(scene.error) + "\n";
    row += std::string(scene.found ? "true" : "false") + "," + std::to_string(scene.matchesKept);
    if (scene.hasTransformation) {
        char error[32];
        std::snprintf(error, sizeof error, "%.6g", scene.meanReprojectionError);
        const Mat3f& m = scene.trainingToScene;
        row += std::string(",") + error;
        for (float value : {m.r1, m.r2, m.r3, m.r4, m.r5, m.r6}) {
            row += "," + MatchReport::FloatText(value);
        }
    } else {
        row += ",,,,,,,";
    }
    const SceneTimes& t = scene.times;
    for (double ms : {t.load, t.conversion, t.features, t.matching, t.collect, t.ransac, t.lines,
                      t.fit, t.output, t.total}) {
        row += "," + Milliseconds(ms);
    }
    return row + ",\n";
}

class CCsvReport : public CReportWriterInterface {
public:
    explicit CCsvReport(std::FILE* output) : results(output) {}

    void Begin(const TrainingResult&, const VideoResult*) override { Put(kHeader); }

    void Result(const SceneResult& scene) override {
        // A video frame that was not worked on has no row, as in the other formats.
        if (scene.videoFrame && !scene.processed) return;
        Put(Row(scene));
    }

    void Summary(const VideoResult*) override {}

    // The reason is on standard error; the results hold the header alone.
    void Error(const TrainingResult&, const VideoResult*) override { Put(kHeader); }

private:
    void Put(const std::string& text) {
        std::fputs(text.c_str(), results);
        std::fflush(results);
    }

    std::FILE* results;
};

}  // namespace

std::unique_ptr<CReportWriterInterface> MakeCsvReport(const MatchOptions&, std::FILE* results) {
    return std::make_unique<CCsvReport>(results);
}
