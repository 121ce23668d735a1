import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

afterEach(cleanup);

// jsdom answers whether the page has the focus by whether an element ever had it; the page under test stands
// for a window that has the focus, as the launcher's window has while someone uses it.
Document.prototype.hasFocus = () => true;
