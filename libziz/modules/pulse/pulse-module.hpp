#pragma once
/* The PulseAudio module's parts (each registers its types with the core). */
void ziz_pulse_register_captures();
void ziz_pulse_register_monitoring();
void ziz_pulse_unregister_monitoring();
