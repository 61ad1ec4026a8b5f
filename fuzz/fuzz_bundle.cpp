// The bundle extractor: an archive from the fuzzer extracted into a folder writes nothing
// outside that folder, with and without the members' paths.
#include <filesystem>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "images/Unzipper.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& sandbox = fuzzsupport::Sandbox::get();
    const fs::path archive = sandbox.workDir() / "bundle.zip";
    const fs::path folder = sandbox.workDir() / "a" / "b" / "unpacked";
    for (bool dropPaths : {false, true}) {
        fuzzsupport::writeFile(archive, data, size);
        {
            CUnzipper unzipper;
            unzipper.ExtractArchive(archive.string(), folder.string() + "/", dropPaths);
            unzipper.CloseArchive();
        }
        CheckNothingOutside(sandbox.root(), archive, folder);
        sandbox.clean();
    }
    return 0;
}
