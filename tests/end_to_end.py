print("no end-to-end yet")
