#pragma once
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <memory>
#include <filesystem>
