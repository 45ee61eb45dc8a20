// The language file "l.l" and the older "l.ini": whatever they hold, the language is "en" or
// "zh_CN", and a missing "l.l" is created holding the language given.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/language_file.h"
#include "fuzz_check.h"
#include "scratch_folder.h"

using namespace vexlo::app;
namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& folder = scratchFolder();
    const fs::path file = folder / "l.l", older = folder / "l.ini";

    writeWhole(file, data, size);
    for (LanguageRule rule : {LanguageRule::Common, LanguageRule::Launcher}) {
        const std::string language = getLanguage(rule, folder, folder);
        FUZZ_CHECK(language == kLanguageEnglish || language == kLanguageChinese,
                   "a known language");
    }

    fs::remove(file);
    writeWhole(older, data, size);
    const std::string seeded = getLanguage(LanguageRule::Launcher, folder, folder);
    FUZZ_CHECK(seeded == kLanguageEnglish || seeded == kLanguageChinese, "a known language");
    std::ifstream in(file, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    FUZZ_CHECK(stored == seeded, "the seeded language is stored");
    FUZZ_CHECK(getLanguage(LanguageRule::Common, folder, folder) == seeded, "and read back");
    fs::remove(older);
    return 0;
}
