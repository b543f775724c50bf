/*
 * Checks a mode name by looking it up with ModeProfile::named: the text of an invalid_argument
 * becomes the refusal, and an empty string accepts the value.
 */
#include "io/ModeOption.h"

#include <stdexcept>

#include "common/ModeProfile.h"

CLI::Validator ModeOption::validator() {
    return CLI::Validator(
        [](const std::string& value) {
            try {
                ModeProfile::named(value);
            } catch (const std::invalid_argument& error) {
                return std::string(error.what());
            }
            return std::string();
        },
        "MODE");
}
