"""Shared set-up for the tests of the zova_encoder_py module.

The module is imported from PYTHONPATH; without one, the module in the release
build tree, build/python, is tried.
"""
import os
import sys

_BUILD = os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "build", "python")
if not os.environ.get("PYTHONPATH") and os.path.isdir(_BUILD):
    sys.path.insert(0, os.path.abspath(_BUILD))
