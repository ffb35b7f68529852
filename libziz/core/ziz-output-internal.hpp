#pragma once
/* Private to libziz/core: how shut-down reaches the output and service type
 * registries. */

/* Called by ziz_shutdown after the modules were unloaded: forgets the
 * registered output and service types and frees their type data. */
void ziz_output_types_free();
void ziz_service_types_free();
