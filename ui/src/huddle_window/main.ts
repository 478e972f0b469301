import { mount } from "svelte";
import HuddleWindow from "./HuddleWindow.svelte";
import "../shared/theme.css";

mount(HuddleWindow, { target: document.getElementById("huddle")! });
