#include "ui/replay_variants.hpp"
