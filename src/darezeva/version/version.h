// Versions and their order.
#pragma once
