// A header the path beside frame/beside.cpp reaches.
#pragma once
