/*
 * Reads the job history once and writes it either as an aligned text table or, under --json, as
 * one JSON object. RunHistoryCommand leaves by a read failure, the JSON object, an empty-history
 * notice or printTable, which escapes, measures and pads the cells. Results go to out and notices
 * to err; a failed read under --json writes to both.
 */
#include "cli/CliHistory.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/TerminalText.h"
#include "jobs/JobHistory.h"
#include "support/JsonOut.h"

namespace {

constexpr const char* kHistorySchema = "qor.history/1";

// Columns are counted in characters: a UTF-8 sequence is one.
size_t width(const std::string& text) {
    // The top two bits tell a continuation byte (10xxxxxx) from one that starts a character: "é"
    // is the bytes C3 A9, of which only C3 counts, so its width is 1.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The comparison comes before the subtraction because size_t would wrap below zero; a text as wide
// as its column gets no spaces.
std::string padded(const std::string& text, size_t columns) {
    return text + std::string(columns > width(text) ? columns - width(text) : 0, ' ');
}

void printTable(const std::vector<HistoryRow>& rows, std::FILE* out) {
    std::vector<std::vector<std::string>> cells{HistoryHeadings()};
    for (const HistoryRow& row : rows) {
        std::vector<std::string> texts = HistoryCells(row);
        // The unit's texts must not drive the terminal.
        for (std::string& text : texts)
            text = TerminalText::escapeControls(text);
        cells.push_back(std::move(texts));
    }
    // The headings are the first line and set the number of columns, so no row may have more cells
    // than they do.
    std::vector<size_t> widths(cells.front().size(), 0);
    for (const auto& line : cells) {
        for (size_t i = 0; i < line.size(); ++i)
            widths[i] = std::max(widths[i], width(line[i]));
    }
    for (const auto& line : cells) {
        std::string text;
        for (size_t i = 0; i < line.size(); ++i)
            text += i + 1 < line.size() ? padded(line[i], widths[i]) + "  " : line[i];
        // Padding before an empty last cell would leave spaces at the end of the line.
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        std::fprintf(out, "%s\n", text.c_str());
    }
}

}  // namespace

int RunHistoryCommand(const CliOptions& options, std::FILE* out, std::FILE* err) {
    const std::filesystem::path folder = HistoryFolder();
    std::string problem;
    // Having no folder counts as an empty history, not as a failure; only an optional without a
    // value leads to the error below.
    const auto jobs =
        folder.empty()
            ? std::optional<std::vector<HistoryJob>>(std::vector<HistoryJob>{})
            : ReadHistory(folder, options.serial.value_or(""), options.limit.value_or(0), &problem);
    if (!jobs) {
        std::fprintf(err, "qor-cli: the job history cannot be read: %s\n",
                     TerminalText::escapeControls(problem).c_str());
        if (options.json)
            std::fprintf(out, "%s\n",
                         JsonObject()
                             .add("schema", kHistorySchema)
                             .add("command", "history")
                             .add("outcome", "failed")
                             .addPath("error", problem)
                             .addRaw("jobs", "[]")
                             .str()
                             .c_str());
        return kCliExitNotDone;
    }
    if (options.json) {
        JsonArray records;
        for (const HistoryJob& job : *jobs) {
            // The member is added to a local value, so the job itself stays as it was read.
            JsonValue record = job.record();
            JsonValue interrupted;
            interrupted.type = JsonValue::Type::Bool;
            interrupted.boolean = job.interrupted();
            record.members.emplace_back("interrupted", std::move(interrupted));
            records.addRaw(WriteJson(record));
        }
        std::fprintf(out, "%s\n",
                     JsonObject()
                         .add("schema", kHistorySchema)
                         .add("command", "history")
                         .add("outcome", "done")
                         .addNull("error")
                         .addPath("file", (folder / kHistoryFile).string())
                         .addRaw("jobs", records.str())
                         .str()
                         .c_str());
        return kCliExitDone;
    }
    // An empty history is still a success, and the notice goes to err so that out stays empty.
    if (jobs->empty()) {
        std::fprintf(err, "qor-cli: no jobs in the history (%s)\n",
                     TerminalText::escapeControls((folder / kHistoryFile).string()).c_str());
        return kCliExitDone;
    }
    printTable(HistoryRows(*jobs), out);
    return kCliExitDone;
}
