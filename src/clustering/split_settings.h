// The clustering engine's settings live on the ground floor now
// (core/split_settings.h), since the principal-component code below the
// engine reads them; this header forwards there for existing includes.
#pragma once

#include "core/split_settings.h"
