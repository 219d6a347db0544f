#pragma once
#include <wx/wx.h>
#include <wx/aui/aui.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <memory>
#include <filesystem>
