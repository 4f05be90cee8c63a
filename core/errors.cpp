#include "pixoran/core/errors.h"

#include <filesystem>

namespace pixoran {

std::string PathForMessage(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    // Tidied by text alone: a symbolic link is not looked up, so ".." after
    // one is taken as written.
    std::string text = absolute.lexically_normal().string();
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string ErrorBoxText(std::string_view message) {
    std::string text(message);
    // Compared as unsigned bytes: any byte of a UTF-8 sequence is above '.',
    // as the code of any non-ASCII character is.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

std::string CurrentExceptionText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return EOutOfMemory().what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

}  // namespace pixoran
