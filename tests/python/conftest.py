"""Shared set-up for the tests of the zova_encoder_py module.

The module is imported as installed or from PYTHONPATH; when neither has it,
the module in the release build tree, build/python, is used.
"""
import importlib.util
import os
import sys

_BUILD = os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "build", "python")
if importlib.util.find_spec("zova_encoder_py") is None and os.path.isdir(_BUILD):
    sys.path.insert(0, os.path.abspath(_BUILD))
