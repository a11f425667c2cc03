/*
 * Starts the program by handing its arguments and POWERBOX_PROFILE to run_edition.
 */
#include "product/launcher.hpp"
#include "profiles/profile_registry.hpp"

int main(int argc, char** argv) { return zorvik::run_edition(argc, argv, zorvik::POWERBOX_PROFILE()); }
