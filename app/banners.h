#pragma once
// The start and closing banners of the console program.

#include <ostream>

namespace veldor {

/// Prints the start banner: the program name and release, its title, release date and contacts.
void printStartBanner(std::ostream& out);

/// Prints the closing banner with the request to cite the method.
void printClosingBanner(std::ostream& out);

}  // namespace veldor
