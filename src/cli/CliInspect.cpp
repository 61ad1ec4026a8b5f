/*
 * Lists a bundle's members, unpacks it into a private folder, checks the images found there and
 * tells per unit type what is ready. BundleChecks does the checking in its constructor: each
 * pairing of an image with a reading becomes an entry of uses_, and the other members keep indexes
 * into that vector, from which units() words its answers. InspectBundle sets the order (list,
 * extract, check, report) and fills an InspectJson alongside the text report. A failure before the
 * checks ends through one shared exit, which still writes the JSON object when it was asked for.
 */
#include "cli/CliInspect.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/TerminalText.h"
#include "images/BundleImages.h"
#include "images/ImageCheck.h"
#include "images/Unzipper.h"
#include "support/JsonOut.h"
#include "support/MessageTexts.h"
#include "support/PrivateFolder.h"
#include "support/SessionState.h"
#include "support/Sha256.h"
#include "upgrade/ImageReadings.h"

namespace {

constexpr const char* kInspectSchema = "qor.inspect/1";

// The upgrade commands extract a bundle flat, each image under the last part of its name.
constexpr bool kDropPaths = true;

// One image as one workflow reads it, and what the check said.
struct ImageUse {
    std::string name;
    std::string role;  // what the image is for, in words
    // The same file can stand in several entries with different readings, as the converter's code
    // and data do for the two address windows.
    ImageReading reading;
    bool present = false;
    ImageCheck check;

    bool ready() const { return present && check.result == ImageCheckResult::Sound; }
};

// A message text without the line break some of them end with.
std::string shortText(uint32_t id) {
    std::string text = MessageText(id);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string hex(uint32_t value) {
    // "0x", at most eight digits and the terminating null take 11 bytes, so 16 are enough; 48879
    // gives "0xBEEF".
    char text[16];
    std::snprintf(text, sizeof text, "0x%" PRIX32, value);
    return text;
}

// Intel HEX leaves the switch by break and is worded after it, since its text depends on the mode:
// the limit is told only for the front panel and converter modes.
std::string readingText(const ImageReading& reading) {
    switch (reading.sender) {
        case ImageSender::PIC24Hex:
            return "PIC24 HEX";
        case ImageSender::MotorolaHex:
            return "S-records at " + hex(reading.base) + " to " + hex(reading.limit);
        case ImageSender::IntelHex:
            break;
    }
    std::string text = "Intel HEX, mode " + std::to_string(reading.mode);
    if (reading.mode == transfer::kModeFrontPanel || reading.mode == transfer::kModeConverter)
        text += ", below " + hex(reading.limit);
    return text;
}

// Presence is tested first: a missing image was never checked, so its check holds only default
// values. The line number is told for a corrupt file only.
std::string verdict(const ImageUse& use) {
    if (!use.present)
        return "missing";
    switch (use.check.result) {
        case ImageCheckResult::Sound:
            return "passes";
        case ImageCheckResult::CannotOpen:
            return shortText(txt::CantOpenFile);
        case ImageCheckResult::Corrupt:
            return shortText(txt::FileFormatCorrupt) + " (line " + std::to_string(use.check.line) +
                   ")";
        case ImageCheckResult::NoData:
            break;
    }
    return shortText(txt::NoValidDataInFile);
}

bool regularFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, and a folder or device under an image's name counts as not
    // present.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Every image the workflows take from a bundle, each under every reading they give it.
class BundleChecks {
  public:
    // All checking happens here; the public methods only read the outcome. The order of the add
    // calls is the order of uses(), and so of the images in the report.
    explicit BundleChecks(const std::string& folder) : folder_(folder) {
        using converter_images::kWindowsFrom026;
        using converter_images::kWindowsUpTo025;
        // The images each family takes and how each is read, as the workflows have them.
        const std::vector<FamilyImage> processor = FamilyImages(HW_HV);
        const std::vector<FamilyImage> converter = FamilyImages(HW_XAV9);
        processorFrontPanel_ =
            add(HW_HV, withRole(processor, ImageRole::FrontPanel), "processor front panel");
        // withRole returns a reference into its list; a temporary list made for this call lasts
        // until the whole statement ends, so add can still read the image.
        hdmiFrontPanel_ = add(HW_HV_HDMI, withRole(FamilyImages(HW_HV_HDMI), ImageRole::FrontPanel),
                              "HDMI processor front panel");
        // Each board type's image, then its DSP image.
        std::vector<FamilyImage> boards;
        for (const FamilyImage& image : processor) {
            if (image.role == ImageRole::Board || image.role == ImageRole::BoardDsp)
                boards.push_back(image);
        }
        // The sort is stable so that the images of one type keep their order from the family list
        // while the types come out ascending: 3, 1, 1 becomes 1, 1, 3.
        std::stable_sort(
            boards.begin(), boards.end(),
            [](const FamilyImage& a, const FamilyImage& b) { return a.boardType < b.boardType; });
        for (const FamilyImage& image : boards) {
            // Each board image gets a role that names its type, but the DSP images share one role
            // text, which lets addOnce recognise a file that several types use.
            if (image.role == ImageRole::Board)
                boardMain_.push_back(
                    {image.boardType,
                     add(HW_HV, image, "processor board type " + std::to_string(image.boardType))});
            else
                boardDsp_.push_back(
                    {image.boardType, addOnce(HW_HV, image, "processor board DSP")});
        }
        converterFrontPanel_ =
            add(HW_XAV9, withRole(converter, ImageRole::FrontPanel), "converter front panel");
        // The order matters: entry 0 of codeAndData_ must be the one for software up to 0.25 and
        // entry 1 the one for 0.26 and later, because converter() labels them by index.
        for (const auto* windows : {&kWindowsUpTo025, &kWindowsFrom026}) {
            const std::string software =
                windows == &kWindowsUpTo025 ? "software up to 0.25" : "software 0.26 and later";
            codeAndData_.push_back({add(HW_XAV9, withRole(converter, ImageRole::ConverterCode),
                                        "converter code, " + software, *windows),
                                    add(HW_XAV9, withRole(converter, ImageRole::ConverterData),
                                        "converter data, " + software, *windows)});
        }
        for (const FamilyImage& image : converter) {
            if (image.role == ImageRole::Board)
                converterBoards_.push_back(
                    {image.boardType,
                     add(HW_XAV9, image,
                         "converter board type " + std::to_string(image.boardType))});
        }
    }

    const std::vector<ImageUse>& uses() const { return uses_; }
    // A missing image does not count against the bundle here, so one that holds a single family's
    // images can pass; units() tells what is missing.
    bool allPresentPass() const {
        for (const ImageUse& use : uses_)
            if (use.present && !use.ready())
                return false;
        return true;
    }

    // Each unit type by the name the connection line gives it, with the command that sends
    // it the images, and whether the bundle is ready for it.
    std::vector<std::pair<std::string, std::string>> units() const {
        const std::string halvoraII = shortText(txt::UnitHalvoraII);
        const std::string halvoraIII = shortText(txt::UnitHalvoraIII);
        const std::string hdmi = shortText(txt::UnitHalvoraIIIHdmi);
        const std::string xav9 = shortText(txt::UnitXav9);
        // An upgrade is judged on the front panel and the board images (for the converter also its
        // code and data), a recovery on the front panel image alone, so a bundle may be ready for
        // one and not for the other.
        return {
            {halvoraII + " and " + halvoraIII + " processors (Upgrade)",
             processor(processorFrontPanel_)},
            {hdmi + " processor (Upgrade)", processor(hdmiFrontPanel_)},
            {xav9 + " converter (Upgrade)", converter()},
            {halvoraII + " front panel bootloader (Recover Front Panel)",
             status({processorFrontPanel_})},
            {hdmi + " front panel bootloader (Recover Front Panel)", status({hdmiFrontPanel_})},
            {xav9 + " bootloader (Recover Front Panel)", status({converterFrontPanel_})},
        };
    }

  private:
    struct TypedImage {
        int type;
        // An index into uses_, not a pointer: the vector may move its entries while the
        // constructor still appends. Entries are never removed or reordered, so the index stays
        // good.
        size_t use;
    };
    struct CodeAndData {
        size_t code;
        size_t data;
    };

    static const FamilyImage& withRole(const std::vector<FamilyImage>& images, ImageRole role) {
        // The role must occur in the list, as the iterator found is dereferenced directly. The
        // reference is valid only as long as the list is.
        return *std::find_if(images.begin(), images.end(),
                             [role](const FamilyImage& image) { return image.role == role; });
    }

    // The image as a unit of hardware type hwType is sent it (the converter's code and data
    // into the given windows).
    size_t add(uint8_t hwType, const FamilyImage& image, std::string role,
               const converter_images::ImageWindows& windows = converter_images::kWindowsFrom026) {
        const std::string name = image.name;
        const ImageReading reading = FamilyImageReading(hwType, image, windows);
        ImageUse use{name, std::move(role), reading, regularFile(folder_ + name), {}};
        if (use.present)
            use.check = CheckImage(folder_ + name, reading);
        uses_.push_back(std::move(use));
        return uses_.size() - 1;
    }
    // An image several types share is checked once.
    size_t addOnce(uint8_t hwType, const FamilyImage& image, std::string role) {
        // Name and role decide, not the reading: if types 2 and 5 name the same DSP file, the
        // second call returns the first one's index and both types share one verdict.
        for (size_t i = 0; i < uses_.size(); ++i)
            if (uses_[i].name == image.name && uses_[i].role == role)
                return i;
        return add(hwType, image, std::move(role));
    }

    std::string problem(size_t index) const {
        return uses_[index].name + " " + verdict(uses_[index]);
    }

    // "ready", or what keeps each of the images from going to the unit.
    std::string status(const std::vector<size_t>& needed) const {
        // With images A and B both missing from the bundle, the result is "not ready: A missing, B
        // missing".
        std::string missing;
        for (const size_t index : needed) {
            if (!uses_[index].ready())
                missing += (missing.empty() ? "" : ", ") + problem(index);
        }
        return missing.empty() ? "ready" : "not ready: " + missing;
    }

    // Boards whose image (or DSP image) is not ready, by type; "every type ready" otherwise.
    std::string boardStatus(const std::vector<TypedImage>& main,
                            const std::vector<TypedImage>& dsp) const {
        std::string notReady;
        for (const auto* list : {&main, &dsp}) {
            for (const TypedImage& image : *list) {
                if (uses_[image.use].ready())
                    continue;
                // The list's address tells DSP images from board images: a missing file X for type
                // 4 reads "DSP of type 4 (X missing)". A shared DSP image that is not ready is
                // told for each type that uses it.
                notReady += (notReady.empty() ? "" : ", ") +
                            std::string(list == &dsp ? "DSP of type " : "type ") +
                            std::to_string(image.type) + " (" + problem(image.use) + ")";
            }
        }
        return notReady.empty() ? "every type ready"
                                : "a unit with one of these boards cannot be upgraded: " + notReady;
    }

    std::string processor(size_t frontPanel) const {
        return "front panel " + status({frontPanel}) +
               "; boards: " + boardStatus(boardMain_, boardDsp_);
    }

    std::string converter() const {
        std::string text = "front panel " + status({converterFrontPanel_});
        const char* software[] = {"software up to 0.25", "software 0.26 and later"};
        for (size_t i = 0; i < codeAndData_.size(); ++i) {
            text += std::string("; code and data for ") + software[i] + " " +
                    status({codeAndData_[i].code, codeAndData_[i].data});
        }
        // The converter has no DSP images here, so an empty list is passed; the temporary lives
        // until boardStatus returns.
        return text + "; board (software 0.26 and later): " + boardStatus(converterBoards_, {});
    }

    // Image names are appended without a separator, so the path has to end with a slash.
    std::string folder_;
    std::vector<ImageUse> uses_;
    size_t processorFrontPanel_ = 0;
    size_t hdmiFrontPanel_ = 0;
    size_t converterFrontPanel_ = 0;
    std::vector<TypedImage> boardMain_;
    std::vector<TypedImage> boardDsp_;
    std::vector<CodeAndData> codeAndData_;
    std::vector<TypedImage> converterBoards_;
};

// The archive's members in archive order; false when they cannot be read.
bool printMembers(CUnzipper& archive, std::FILE* out, JsonArray& members) {
    std::fprintf(out, "members (%u)\n", static_cast<unsigned>(archive.MemberCount()));
    // Members read before a failure stay in both the report and the JSON list. When FirstMember
    // finds none, the loop is skipped and the result is true.
    for (bool more = archive.FirstMember(); more; more = archive.NextMember()) {
        UnzipMemberInfo info;
        if (!archive.MemberInfo(info))
            return false;
        members.addRaw(JsonObject()
                           .addPath("name", info.name)
                           .add("folder", info.is_folder)
                           .add("bytes", static_cast<int64_t>(info.uncompressed_size))
                           .str());
        if (info.is_folder)
            std::fprintf(out, "  %s  (folder)\n", TerminalText::escapeControls(info.name).c_str());
        else
            std::fprintf(out, "  %s  %" PRIu64 " bytes\n",
                         TerminalText::escapeControls(info.name).c_str(), info.uncompressed_size);
    }
    return true;
}

}  // namespace

namespace {

// inspect's result as one JSON object (README.md, "JSON output").
class InspectJson {
  public:
    explicit InspectJson(const std::string& bundle) {
        json_.add("schema", kInspectSchema).add("command", "inspect");
        JsonObject file;
        file.addPath("path", bundle);
        const size_t slash = bundle.find_last_of('/');
        file.addPath("name", slash == std::string::npos ? bundle : bundle.substr(slash + 1));
        // A file that cannot be hashed gets both keys as null, so a reader of the object finds the
        // same keys either way.
        if (const auto digest = Sha256OfFile(bundle))
            file.add("bytes", static_cast<int64_t>(digest->bytes)).add("sha256", digest->sha256);
        else
            file.addNull("bytes").addNull("sha256");
        json_.addRaw("bundle", file.str());
    }
    // The caller fills these three lists while it prints the report; finish() writes whatever they
    // hold by then, so a failed run keeps the members listed so far.
    JsonArray members;
    JsonArray images;
    JsonArray units;
    // The object, ended with its outcome and error (none when error is empty).
    std::string finish(bool ready, const std::string& error) {
        // The keys are added to json_ itself, so finish() may be called only once per object.
        json_.add("outcome", ready ? "done" : "failed");
        if (error.empty())
            json_.addNull("error");
        else
            json_.add("error", error);
        json_.addRaw("members", members.str())
            .addRaw("images", images.str())
            .addRaw("units", units.str());
        return json_.str();
    }

  private:
    JsonObject json_;
};

}  // namespace

int InspectBundle(const std::string& bundle, std::FILE* out, std::FILE* err, bool json) {
    const std::string shown = TerminalText::escapeControls(bundle);
    // With --json the report goes to standard error and the object alone to standard output.
    std::FILE* report = json ? err : out;
    InspectJson result(bundle);
    // Each failure leaves through here: the message goes to err, and under --json the object still
    // goes to out, so its reader gets an outcome in either case. This is why result is made before
    // the archive is opened.
    const auto fail = [&](const std::string& why) {
        std::fprintf(err, "qor-cli: %s: %s\n", shown.c_str(), why.c_str());
        if (json)
            std::fprintf(out, "%s\n", result.finish(false, why).c_str());
        return kCliExitNotDone;
    };
    CUnzipper archive;
    if (!archive.OpenArchive(bundle))
        return fail(shortText(txt::NotAValidZipFile));
    std::fprintf(report, "bundle %s\n", shown.c_str());
    const bool listed = printMembers(archive, report, result.members);
    archive.CloseArchive();

    // Declared at function scope because the checks and the digests further down read the
    // extracted files from it.
    std::optional<PrivateFolder> folder;
    folder.emplace();
    // The order of the tests matters: nothing is extracted after a failed listing or into a folder
    // that is not usable. The reason shown is the folder's, if it has failed, before the
    // archive's.
    if (!listed || !folder->ok() || !archive.ExtractArchive(bundle, folder->path(), kDropPaths)) {
        archive.CloseArchive();
        std::string why = shortText(txt::UnableToUnzipFile);
        if (!folder->ok())
            why += " (" + folder->reason() + ")";
        else if (!archive.failure().empty())
            why += " (" + TerminalText::escapeControls(archive.failure()) + ")";
        return fail(why);
    }
    archive.CloseArchive();

    const BundleChecks checks(folder->path());
    // The images the bundle holds, under each reading a workflow gives them; the missing ones
    // are told per unit below.
    std::fputs("images\n", report);
    for (const ImageUse& use : checks.uses()) {
        if (!use.present)
            continue;
        std::fprintf(report, "  %s  %s, %s: %s\n", use.name.c_str(), use.role.c_str(),
                     readingText(use.reading).c_str(), verdict(use).c_str());
        JsonObject image;
        image.addPath("name", use.name)
            .add("role", use.role)
            .add("reading", readingText(use.reading));
        if (const auto digest = Sha256OfFile(folder->path() + use.name))
            image.add("bytes", static_cast<int64_t>(digest->bytes)).add("sha256", digest->sha256);
        else
            image.addNull("bytes").addNull("sha256");
        image.add("passes", use.ready()).add("verdict", verdict(use));
        result.images.addRaw(image.str());
    }
    std::fputs("units\n", report);
    for (const auto& [unit, status] : checks.units()) {
        std::fprintf(report, "  %s: %s\n", unit.c_str(), status.c_str());
        result.units.addRaw(JsonObject().add("unit", unit).add("status", status).str());
    }
    // Only images that are present and fail decide the exit status; a unit type that is not ready
    // for lack of an image leaves it at done.
    const bool ready = checks.allPresentPass();
    if (json)
        std::fprintf(
            out, "%s\n",
            result.finish(ready, ready ? "" : "an image of the bundle does not pass").c_str());
    std::fflush(report);
    std::fflush(out);
    return ready ? kCliExitDone : kCliExitNotDone;
}

int RunInspectCommand(const CliOptions& options, std::FILE* out, std::FILE* err) {
    return InspectBundle(options.argument, out, err, options.json);
}
