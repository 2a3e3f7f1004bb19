#include "HandlerErrors.h"

#include "settings/Errors.h"

#include <exception>

namespace vesperkeep {

std::string ErrorText(std::string_view message) {
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

std::string CurrentErrorMessage() {
    try {
        throw;
    } catch (const ECoreError& error) {
        return error.Message();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace vesperkeep
