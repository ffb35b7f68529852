#pragma once
/* Private to libziz/core: the encoder registry and encoder objects, and how
 * ziz_shutdown reaches them. */
#include "ziz-internal.hpp"
#include "ziz-encoder.h"

/* Frees the registered encoder types (their type data) at shut-down; logs
 * encoders the caller still holds. */
void ziz_encoders_free();
