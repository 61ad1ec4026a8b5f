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
#include "support/MessageTexts.h"
#include "support/PrivateFolder.h"
#include "support/SessionState.h"
#include "upgrade/ImageReadings.h"

namespace {

// The upgrade commands extract a bundle flat, each image under the last part of its name.
constexpr bool kDropPaths = true;

// One image as one workflow reads it, and what the check said.
struct ImageUse {
    std::string name;
    std::string role;  // what the image is for, in words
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
    char text[16];
    std::snprintf(text, sizeof text, "0x%" PRIX32, value);
    return text;
}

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
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Every image the workflows take from a bundle, each under every reading they give it.
class BundleChecks {
  public:
    explicit BundleChecks(const std::string& folder) : folder_(folder) {
        using converter_images::kWindowsFrom026;
        using converter_images::kWindowsUpTo025;
        // The images each family takes and how each is read, as the workflows have them.
        const std::vector<FamilyImage> processor = FamilyImages(HW_HV);
        const std::vector<FamilyImage> converter = FamilyImages(HW_XAV9);
        processorFrontPanel_ =
            add(HW_HV, withRole(processor, ImageRole::FrontPanel), "processor front panel");
        hdmiFrontPanel_ = add(HW_HV_HDMI, withRole(FamilyImages(HW_HV_HDMI), ImageRole::FrontPanel),
                              "HDMI processor front panel");
        // Each board type's image, then its DSP image.
        std::vector<FamilyImage> boards;
        for (const FamilyImage& image : processor) {
            if (image.role == ImageRole::Board || image.role == ImageRole::BoardDsp)
                boards.push_back(image);
        }
        std::stable_sort(
            boards.begin(), boards.end(),
            [](const FamilyImage& a, const FamilyImage& b) { return a.boardType < b.boardType; });
        for (const FamilyImage& image : boards) {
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
    bool allPresentPass() const {
        for (const ImageUse& use : uses_)
            if (use.present && !use.ready())
                return false;
        return true;
    }

    // Each unit type by the name the connection line gives it, with the command that sends
    // it the images.
    void printUnits(std::FILE* out) const {
        const std::string halvoraII = shortText(txt::UnitHalvoraII);
        const std::string halvoraIII = shortText(txt::UnitHalvoraIII);
        const std::string hdmi = shortText(txt::UnitHalvoraIIIHdmi);
        const std::string xav9 = shortText(txt::UnitXav9);
        std::fputs("units\n", out);
        printProcessor(out, halvoraII + " and " + halvoraIII + " processors (Upgrade)",
                       processorFrontPanel_);
        printProcessor(out, hdmi + " processor (Upgrade)", hdmiFrontPanel_);
        printConverter(out, xav9 + " converter (Upgrade)");
        printRecovery(out, halvoraII + " front panel bootloader (Recover Front Panel)",
                      {processorFrontPanel_});
        printRecovery(out, hdmi + " front panel bootloader (Recover Front Panel)",
                      {hdmiFrontPanel_});
        printRecovery(out, xav9 + " bootloader (Recover Front Panel)", {converterFrontPanel_});
    }

  private:
    struct TypedImage {
        int type;
        size_t use;
    };
    struct CodeAndData {
        size_t code;
        size_t data;
    };

    static const FamilyImage& withRole(const std::vector<FamilyImage>& images, ImageRole role) {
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
                notReady += (notReady.empty() ? "" : ", ") +
                            std::string(list == &dsp ? "DSP of type " : "type ") +
                            std::to_string(image.type) + " (" + problem(image.use) + ")";
            }
        }
        return notReady.empty() ? "every type ready"
                                : "a unit with one of these boards cannot be upgraded: " + notReady;
    }

    void printProcessor(std::FILE* out, const std::string& unit, size_t frontPanel) const {
        std::fprintf(out, "  %s: front panel %s; boards: %s\n", unit.c_str(),
                     status({frontPanel}).c_str(), boardStatus(boardMain_, boardDsp_).c_str());
    }

    void printConverter(std::FILE* out, const std::string& unit) const {
        const std::string frontPanel = status({converterFrontPanel_});
        std::fprintf(out, "  %s: front panel %s", unit.c_str(), frontPanel.c_str());
        const char* software[] = {"software up to 0.25", "software 0.26 and later"};
        for (size_t i = 0; i < codeAndData_.size(); ++i) {
            std::fprintf(out, "; code and data for %s %s", software[i],
                         status({codeAndData_[i].code, codeAndData_[i].data}).c_str());
        }
        std::fprintf(out, "; board (software 0.26 and later): %s\n",
                     boardStatus(converterBoards_, {}).c_str());
    }

    void printRecovery(std::FILE* out, const std::string& unit,
                       const std::vector<size_t>& needed) const {
        std::fprintf(out, "  %s: %s\n", unit.c_str(), status(needed).c_str());
    }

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
bool printMembers(CUnzipper& archive, std::FILE* out) {
    std::fprintf(out, "members (%u)\n", static_cast<unsigned>(archive.MemberCount()));
    for (bool more = archive.FirstMember(); more; more = archive.NextMember()) {
        UnzipMemberInfo info;
        if (!archive.MemberInfo(info))
            return false;
        if (info.is_folder)
            std::fprintf(out, "  %s  (folder)\n", TerminalText::escapeControls(info.name).c_str());
        else
            std::fprintf(out, "  %s  %" PRIu64 " bytes\n",
                         TerminalText::escapeControls(info.name).c_str(), info.uncompressed_size);
    }
    return true;
}

}  // namespace

int InspectBundle(const std::string& bundle, std::FILE* out, std::FILE* err) {
    const std::string shown = TerminalText::escapeControls(bundle);
    CUnzipper archive;
    if (!archive.OpenArchive(bundle)) {
        std::fprintf(err, "qor-cli: %s: %s\n", shown.c_str(),
                     shortText(txt::NotAValidZipFile).c_str());
        return kCliExitNotDone;
    }
    std::fprintf(out, "bundle %s\n", shown.c_str());
    const bool listed = printMembers(archive, out);
    archive.CloseArchive();

    std::optional<PrivateFolder> folder;
    folder.emplace();
    if (!listed || !folder->ok() || !archive.ExtractArchive(bundle, folder->path(), kDropPaths)) {
        archive.CloseArchive();
        std::string why = shortText(txt::UnableToUnzipFile);
        if (!folder->ok())
            why += " (" + folder->reason() + ")";
        else if (!archive.failure().empty())
            why += " (" + TerminalText::escapeControls(archive.failure()) + ")";
        std::fprintf(err, "qor-cli: %s: %s\n", shown.c_str(), why.c_str());
        return kCliExitNotDone;
    }
    archive.CloseArchive();

    const BundleChecks checks(folder->path());
    // The images the bundle holds, under each reading a workflow gives them; the missing ones
    // are told per unit below.
    std::fputs("images\n", out);
    for (const ImageUse& use : checks.uses()) {
        if (!use.present)
            continue;
        std::fprintf(out, "  %s  %s, %s: %s\n", use.name.c_str(), use.role.c_str(),
                     readingText(use.reading).c_str(), verdict(use).c_str());
    }
    checks.printUnits(out);
    std::fflush(out);
    return checks.allPresentPass() ? kCliExitDone : kCliExitNotDone;
}

int RunInspectCommand(const CliOptions& options, std::FILE* out, std::FILE* err) {
    return InspectBundle(options.argument, out, err);
}
