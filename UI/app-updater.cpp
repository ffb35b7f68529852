#include "app-updater.hpp"

void trigger_app_update()
{
}

void init_app_updater(bool)
{
}
