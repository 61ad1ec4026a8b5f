// The bundle extractor: an archive from the fuzzer extracted into a folder writes nothing
// outside that folder, with and without the members' paths. A mutated archive seldom passes
// its checksums, so each input is also made into a sound archive whose members are named by
// its lines (and hold them), which puts every kind of name before the extractor.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "images/Unzipper.h"

#include <zip.h>

namespace fs = std::filesystem;

namespace {

// Everything under the sandbox is the archive, the extraction folder and what is in it, or one
// of the folders the sandbox and this target made.
void CheckNothingOutside(const fs::path& root, const fs::path& archive, const fs::path& folder) {
    const std::set<fs::path> made = {root / "work",    root / "config", root / "tmp",
                                     root / "runtime", root / "work/a", root / "work/a/b",
                                     folder,           archive};
    const std::string inside = folder.string() + "/";
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        if (made.count(path) != 0 || path.string().rfind(inside, 0) == 0)
            continue;
        FUZZ_CHECK(false, "written outside the extraction folder: " + path.string());
    }
}

// An archive with one member per line, named by the line and holding it.
bool MakeArchive(const fs::path& path, const std::vector<std::string>& names) {
    zipFile archive = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (archive == nullptr)
        return false;
    for (const std::string& name : names) {
        zip_fileinfo info{};
        if (zipOpenNewFileInZip(archive, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION) != ZIP_OK)
            continue;
        zipWriteInFileInZip(archive, name.data(), static_cast<unsigned>(name.size()));
        zipCloseFileInZip(archive);
    }
    return zipClose(archive, nullptr) == ZIP_OK;
}

void Extract(const fs::path& archive, const fs::path& folder) {
    auto& sandbox = fuzzsupport::Sandbox::get();
    for (bool dropPaths : {false, true}) {
        {
            CUnzipper unzipper;
            unzipper.ExtractArchive(archive.string(), folder.string() + "/", dropPaths);
            unzipper.CloseArchive();
        }
        CheckNothingOutside(sandbox.root(), archive, folder);
        std::error_code ignored;
        fs::remove_all(sandbox.workDir() / "a", ignored);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& sandbox = fuzzsupport::Sandbox::get();
    const fs::path archive = sandbox.workDir() / "bundle.zip";
    const fs::path folder = sandbox.workDir() / "a" / "b" / "unpacked";
    fuzzsupport::writeFile(archive, data, size);
    Extract(archive, folder);
    sandbox.clean();

    const std::vector<std::string> names = fuzzsupport::splitLines(data, size);
    if (!names.empty() && MakeArchive(archive, names))
        Extract(archive, folder);
    sandbox.clean();
    return 0;
}
