<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="el_GR">
    <context>
        <name>Audio</name>
        <message>
            <source>Audio Enabled</source>
            <translation>Ενεργοποίηση ήχου</translation>
        </message>
        <message>
            <source>Audio Volume</source>
            <translation>Ένταση ήχου</translation>
        </message>
    </context>
    <context>
        <name>CustomPopup</name>
        <message>
            <source>Yes</source>
            <translation>Ναι</translation>
        </message>
        <message>
            <source>No</source>
            <translation>Όχι</translation>
        </message>
    </context>
    <context>
        <name>Diagnostics</name>
        <message>
            <source>RTC</source>
            <translation>RTC</translation>
        </message>
        <message>
            <source>Ethernet</source>
            <translation>Ethernet</translation>
        </message>
        <message>
            <source>USB Hub</source>
            <translation>USB Hub</translation>
        </message>
        <message>
            <source>USB Host</source>
            <translation>USB Host</translation>
        </message>
        <message>
            <source>FTDI</source>
            <translation>FTDI</translation>
        </message>
        <message>
            <source>mPCIe #1</source>
            <translation>mPCIe #1</translation>
        </message>
        <message>
            <source>Touch</source>
            <translation>Οθόνη αφής</translation>
        </message>
        <message>
            <source>SD Card</source>
            <translation>Κάρτα SD</translation>
        </message>
        <message>
            <source>Ignition</source>
            <translation>Ανάφλεξη</translation>
        </message>
        <message>
            <source>Temperature</source>
            <translation>Θερμοκρασία</translation>
        </message>
        <message>
            <source>System Voltage</source>
            <translation>Τάση συστήματος</translation>
        </message>
        <message>
            <source>RFID (USB)</source>
            <translation>RFID (USB)</translation>
        </message>
        <message>
            <source>RFID (Service)</source>
            <translation>RFID (Υπηρεσία)</translation>
        </message>
        <message>
            <source>Barcode (USB)</source>
            <translation>Barcode (USB)</translation>
        </message>
        <message>
            <source>Barcode (Service)</source>
            <translation>Barcode (Υπηρεσία)</translation>
        </message>
        <message>
            <source>SAM</source>
            <translation>SAM</translation>
        </message>
        <message>
            <source>Board</source>
            <translation>Πλακέτα</translation>
        </message>
        <message>
            <source>Yes</source>
            <translation>Ναι</translation>
        </message>
        <message>
            <source>No</source>
            <translation>Όχι</translation>
        </message>
        <message>
            <source>Self Tests</source>
            <translation>Αυτοέλεγχοι</translation>
        </message>
        <message>
            <source>Manual Tests</source>
            <translation>Χειροκίνητοι έλεγχοι</translation>
        </message>
        <message>
            <source>Buzzer</source>
            <translation>Βομβητής</translation>
        </message>
        <message>
            <source>LEDs</source>
            <translation>LEDs</translation>
        </message>
        <message>
            <source>RFID</source>
            <translation>RFID</translation>
        </message>
        <message>
            <source>Barcode</source>
            <translation>Barcode</translation>
        </message>
        <message>
            <source>Speaker</source>
            <translation>Ηχείο</translation>
        </message>
        <message>
            <source>Sensor</source>
            <translation>Αισθητήρας</translation>
        </message>
        <message>
            <source>RGB</source>
            <translation>RGB</translation>
        </message>
        <message>
            <source>FINISH</source>
            <translation>ΤΕΛΟΣ</translation>
        </message>
        <message>
            <source>Can you hear the buzzer?</source>
            <translation>Ακούτε τον βομβητή;</translation>
        </message>
        <message>
            <source>Can you see the LEDs flashing?</source>
            <translation>Βλέπετε τα LED να αναβοσβήνουν;</translation>
        </message>
        <message>
            <source>Can you hear the internal speaker?</source>
            <translation>Ακούτε το εσωτερικό ηχείο;</translation>
        </message>
        <message>
            <source>Is LCD brightness adjusting?</source>
            <translation>Προσαρμόζεται η φωτεινότητα της οθόνης;</translation>
        </message>
        <message>
            <source>Brightness : </source>
            <translation>Φωτεινότητα : </translation>
        </message>
        <message>
            <source>Light Sensor : </source>
            <translation>Αισθητήρας φωτός : </translation>
        </message>
        <message>
            <source>Was the RGB test successful?</source>
            <translation>Ήταν επιτυχής ο έλεγχος RGB;</translation>
        </message>
        <message>
            <source>CARD DETECTED
%1
%2</source>
            <translation>ΑΝΙΧΝΕΥΤΗΚΕ ΚΑΡΤΑ
%1
%2</translation>
        </message>
        <message>
            <source>Tap a card</source>
            <translation>Ακουμπήστε μια κάρτα</translation>
        </message>
        <message>
            <source>Scan a barcode</source>
            <translation>Σαρώστε ένα barcode</translation>
        </message>
    </context>
    <context>
        <name>Display</name>
        <message>
            <source>Brightness Mode</source>
            <translation>Λειτουργία φωτεινότητας</translation>
        </message>
        <message>
            <source>Display Brightness</source>
            <translation>Φωτεινότητα οθόνης</translation>
        </message>
        <message>
            <source>Ambient Light Sensor</source>
            <translation>Αισθητήρας φωτός περιβάλλοντος</translation>
        </message>
        <message>
            <source>Show Cursor</source>
            <translation>Εμφάνιση δείκτη</translation>
        </message>
        <message>
            <source>Dark Theme</source>
            <translation>Σκούρο θέμα</translation>
        </message>
        <message>
            <source>Display OFF (min)</source>
            <translation>Σβήσιμο οθόνης (λεπτά)</translation>
        </message>
        <message>
            <source>The interval, in minutes, after which 
the display will turn off , if in Out-
of-Order or Out-of-Service state.</source>
            <translation>Το διάστημα, σε λεπτά, μετά το οποίο
η οθόνη σβήνει, όταν η συσκευή είναι
εκτός λειτουργίας ή εκτός υπηρεσίας.</translation>
        </message>
    </context>
    <context>
        <name>EntryGate</name>
        <message>
            <source>Press button for entry</source>
            <translation>Πατήστε το κουμπί για είσοδο</translation>
        </message>
        <message>
            <source>Please insert your card</source>
            <translation>Παρακαλώ εισαγάγετε την κάρτα σας</translation>
        </message>
        <message>
            <source>Please collect your card</source>
            <translation>Παρακαλώ πάρτε την κάρτα σας</translation>
        </message>
        <message>
            <source>Have a nice trip</source>
            <translation>Καλό ταξίδι</translation>
        </message>
        <message>
            <source>Successful transaction 
 Please wait until the road is free</source>
            <translation>Επιτυχής συναλλαγή 
 Παρακαλώ περιμένετε μέχρι να ελευθερωθεί ο δρόμος</translation>
        </message>
        <message>
            <source>Seconds left: %1</source>
            <translation>Απομένουν δευτερόλεπτα: %1</translation>
        </message>
    </context>
    <context>
        <name>EthernetConfig</name>
        <message>
            <source>IPv4 address cannot be empty in 'manual' mode</source>
            <translation>Η διεύθυνση IPv4 δεν μπορεί να είναι κενή στη λειτουργία 'manual'</translation>
        </message>
        <message>
            <source>IPv4 netmask cannot be empty in 'manual' mode</source>
            <translation>Η μάσκα δικτύου IPv4 δεν μπορεί να είναι κενή στη λειτουργία 'manual'</translation>
        </message>
        <message>
            <source>IPv4 address is not a valid IP address</source>
            <translation>Η διεύθυνση IPv4 δεν είναι έγκυρη διεύθυνση IP</translation>
        </message>
        <message>
            <source>IPv4 netmask is not a valid IP address</source>
            <translation>Η μάσκα δικτύου IPv4 δεν είναι έγκυρη διεύθυνση IP</translation>
        </message>
        <message>
            <source>IPv4 gateway is not a valid IP address</source>
            <translation>Η πύλη IPv4 δεν είναι έγκυρη διεύθυνση IP</translation>
        </message>
        <message>
            <source>IPv4 DNS #0 is not a valid IP address</source>
            <translation>Ο DNS #0 IPv4 δεν είναι έγκυρη διεύθυνση IP</translation>
        </message>
        <message>
            <source>IPv4 DNS #1 is not a valid IP address</source>
            <translation>Ο DNS #1 IPv4 δεν είναι έγκυρη διεύθυνση IP</translation>
        </message>
        <message>
            <source>Ethernet Configuration</source>
            <translation>Ρυθμίσεις Ethernet</translation>
        </message>
        <message>
            <source>Mode</source>
            <translation>Λειτουργία</translation>
        </message>
        <message>
            <source>IPV4 Address</source>
            <translation>Διεύθυνση IPv4</translation>
        </message>
        <message>
            <source>IPV4 Netmask</source>
            <translation>Μάσκα δικτύου IPv4</translation>
        </message>
        <message>
            <source>IPV4 Gateway</source>
            <translation>Πύλη IPv4</translation>
        </message>
        <message>
            <source>DNS #0</source>
            <translation>DNS #0</translation>
        </message>
        <message>
            <source>DNS #1</source>
            <translation>DNS #1</translation>
        </message>
        <message>
            <source>Back</source>
            <translation>Πίσω</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>Αποθήκευση</translation>
        </message>
    </context>
    <context>
        <name>EventLog</name>
        <message>
            <source>All history</source>
            <translation>Όλο το ιστορικό</translation>
        </message>
        <message>
            <source>Last hour</source>
            <translation>Τελευταία ώρα</translation>
        </message>
        <message>
            <source>Last 2 hours</source>
            <translation>Τελευταίες 2 ώρες</translation>
        </message>
        <message>
            <source>Today</source>
            <translation>Σήμερα</translation>
        </message>
        <message>
            <source>Yesterday</source>
            <translation>Χθες</translation>
        </message>
        <message>
            <source>Last week</source>
            <translation>Τελευταία εβδομάδα</translation>
        </message>
        <message>
            <source>Last month</source>
            <translation>Τελευταίος μήνας</translation>
        </message>
        <message>
            <source>Critical</source>
            <translation>Κρίσιμα</translation>
        </message>
        <message>
            <source>Warning</source>
            <translation>Προειδοποιήσεις</translation>
        </message>
        <message>
            <source>All messages</source>
            <translation>Όλα τα μηνύματα</translation>
        </message>
        <message>
            <source>Search</source>
            <translation>Αναζήτηση</translation>
        </message>
        <message>
            <source>CLEAR</source>
            <translation>ΚΑΘΑΡΙΣΜΟΣ</translation>
        </message>
        <message>
            <source>No events</source>
            <translation>Δεν υπάρχουν συμβάντα</translation>
        </message>
    </context>
    <context>
        <name>ExitGate</name>
        <message>
            <source>Front License Plate</source>
            <translation>Μπροστινή πινακίδα κυκλοφορίας</translation>
        </message>
        <message>
            <source>Rear License Plate</source>
            <translation>Πίσω πινακίδα κυκλοφορίας</translation>
        </message>
    </context>
    <context>
        <name>GUIManager</name>
        <message>
            <source>Initializing</source>
            <translation>Αρχικοποίηση</translation>
        </message>
        <message>
            <source>Please Wait</source>
            <translation>Παρακαλώ περιμένετε</translation>
        </message>
        <message>
            <source>Rebooting</source>
            <translation>Επανεκκίνηση</translation>
        </message>
        <message>
            <source>Shutting down</source>
            <translation>Τερματισμός λειτουργίας</translation>
        </message>
        <message>
            <source>Exiting</source>
            <translation>Έξοδος από την εφαρμογή</translation>
        </message>
        <message>
            <source>Please scan your documents 
 Unable to issue a card due to an error in the previous step</source>
            <translation>Παρακαλώ σαρώστε τα έγγραφά σας 
 Δεν είναι δυνατή η έκδοση κάρτας λόγω σφάλματος στο προηγούμενο βήμα</translation>
        </message>
        <message>
            <source>There are no cards available 
 Please wait for assistance</source>
            <translation>Δεν υπάρχουν διαθέσιμες κάρτες 
 Παρακαλώ περιμένετε για βοήθεια</translation>
        </message>
        <message>
            <source>Please try again</source>
            <translation>Παρακαλώ δοκιμάστε ξανά</translation>
        </message>
        <message>
            <source>The device is currently Out Of Service 
 Please wait for assistance</source>
            <translation>Η συσκευή είναι προσωρινά εκτός υπηρεσίας 
 Παρακαλώ περιμένετε για βοήθεια</translation>
        </message>
        <message>
            <source>Invalid Card 
 Please insert the correct card</source>
            <translation>Μη έγκυρη κάρτα 
 Παρακαλώ εισαγάγετε τη σωστή κάρτα</translation>
        </message>
        <message>
            <source>Barrier Error 
 Please wait for assistance</source>
            <translation>Σφάλμα μπάρας 
 Παρακαλώ περιμένετε για βοήθεια</translation>
        </message>
        <message>
            <source>Camera Error 
 Please wait for assistance</source>
            <translation>Σφάλμα κάμερας 
 Παρακαλώ περιμένετε για βοήθεια</translation>
        </message>
        <message>
            <source>The device is Out Of Order</source>
            <translation>Η συσκευή είναι εκτός λειτουργίας</translation>
        </message>
        <message>
            <source>Unregistered device</source>
            <translation>Μη καταχωρημένη συσκευή</translation>
        </message>
        <message>
            <source>The terminal could not be shut down</source>
            <translation>Ο τερματισμός του τερματικού δεν ήταν δυνατός</translation>
        </message>
        <message>
            <source>The terminal could not be restarted</source>
            <translation>Η επανεκκίνηση του τερματικού δεν ήταν δυνατή</translation>
        </message>
        <message>
            <source>Connecting</source>
            <translation>Σύνδεση</translation>
        </message>
        <message>
            <source>Connected</source>
            <translation>Συνδέθηκε</translation>
        </message>
        <message>
            <source>Issuing card</source>
            <translation>Έκδοση κάρτας</translation>
        </message>
        <message>
            <source>Card collected</source>
            <translation>Η κάρτα παραλήφθηκε</translation>
        </message>
        <message>
            <source>Preparing next card</source>
            <translation>Προετοιμασία επόμενης κάρτας</translation>
        </message>
        <message>
            <source>Ready to issue card</source>
            <translation>Έτοιμο για έκδοση κάρτας</translation>
        </message>
    </context>
    <context>
        <name>InitPage</name>
        <message>
            <source>Enter Serial Number</source>
            <translation>Εισαγάγετε τον σειριακό αριθμό</translation>
        </message>
        <message>
            <source>Must start with 'C' or 'K' followed by 8 digits</source>
            <translation>Πρέπει να αρχίζει με 'C' ή 'K' και να ακολουθούν 8 ψηφία</translation>
        </message>
        <message>
            <source>SAVE</source>
            <translation>ΑΠΟΘΗΚΕΥΣΗ</translation>
        </message>
        <message>
            <source>Please confirm the serial number</source>
            <translation>Παρακαλώ επιβεβαιώστε τον σειριακό αριθμό</translation>
        </message>
        <message>
            <source>The serial number could not be saved</source>
            <translation>Ο σειριακός αριθμός δεν αποθηκεύτηκε</translation>
        </message>
    </context>
    <context>
        <name>Invalid</name>
        <message>
            <source>Invalid ticket</source>
            <translation>Μη έγκυρο εισιτήριο</translation>
        </message>
    </context>
    <context>
        <name>Login</name>
        <message>
            <source>LOGIN</source>
            <translation>ΣΥΝΔΕΣΗ</translation>
        </message>
        <message>
            <source>Pin</source>
            <translation>Κωδικός PIN</translation>
        </message>
        <message>
            <source>Too many wrong PINs. Try again in %1 s</source>
            <translation>Πολλά λανθασμένα PIN. Δοκιμάστε ξανά σε %1 δευτ.</translation>
        </message>
        <message>
            <source>Wrong PIN</source>
            <translation>Λάθος PIN</translation>
        </message>
        <message>
            <source>Back</source>
            <translation>Πίσω</translation>
        </message>
    </context>
    <context>
        <name>Main</name>
        <message>
            <source>Please Wait</source>
            <translation>Παρακαλώ περιμένετε</translation>
        </message>
        <message>
            <source>Validator</source>
            <translation>Επικυρωτής</translation>
        </message>
        <message>
            <source>Validator information and settings</source>
            <translation>Πληροφορίες και ρυθμίσεις επικυρωτή</translation>
        </message>
        <message>
            <source>Diagnostics</source>
            <translation>Διαγνωστικά</translation>
        </message>
        <message>
            <source>System health and diagnostic</source>
            <translation>Κατάσταση και διάγνωση συστήματος</translation>
        </message>
        <message>
            <source>Region</source>
            <translation>Περιοχή</translation>
        </message>
        <message>
            <source>Date, time and languange settings</source>
            <translation>Ρυθμίσεις ημερομηνίας, ώρας και γλώσσας</translation>
        </message>
        <message>
            <source>Audio</source>
            <translation>Ήχος</translation>
        </message>
        <message>
            <source>Adjust audio volume</source>
            <translation>Ρύθμιση έντασης ήχου</translation>
        </message>
        <message>
            <source>Display</source>
            <translation>Οθόνη</translation>
        </message>
        <message>
            <source>Adjust display brightness and mode</source>
            <translation>Ρύθμιση φωτεινότητας και λειτουργίας οθόνης</translation>
        </message>
        <message>
            <source>Network</source>
            <translation>Δίκτυο</translation>
        </message>
        <message>
            <source>Configure Ethernet, WiFi and Modem</source>
            <translation>Ρυθμίσεις Ethernet, WiFi και μόντεμ</translation>
        </message>
        <message>
            <source>Update</source>
            <translation>Ενημέρωση</translation>
        </message>
        <message>
            <source>Check for software and sytem updates</source>
            <translation>Έλεγχος για ενημερώσεις λογισμικού και συστήματος</translation>
        </message>
        <message>
            <source>Event Log</source>
            <translation>Αρχείο συμβάντων</translation>
        </message>
        <message>
            <source>Examine system events and alarms</source>
            <translation>Προβολή συμβάντων και ειδοποιήσεων συστήματος</translation>
        </message>
        <message>
            <source>Settings</source>
            <translation>Ρυθμίσεις</translation>
        </message>
        <message>
            <source>Scan Config QR</source>
            <translation>Σάρωση QR ρυθμίσεων</translation>
        </message>
        <message>
            <source>Restart Application</source>
            <translation>Επανεκκίνηση εφαρμογής</translation>
        </message>
        <message>
            <source>Reboot</source>
            <translation>Επανεκκίνηση συστήματος</translation>
        </message>
        <message>
            <source>Shutdown</source>
            <translation>Τερματισμός</translation>
        </message>
        <message>
            <source>Logout</source>
            <translation>Αποσύνδεση</translation>
        </message>
        <message>
            <source>CONFIGURATION APPLIED</source>
            <translation>ΟΙ ΡΥΘΜΙΣΕΙΣ ΕΦΑΡΜΟΣΤΗΚΑΝ</translation>
        </message>
        <message>
            <source>CONFIGURATION REJECTED</source>
            <translation>ΟΙ ΡΥΘΜΙΣΕΙΣ ΑΠΟΡΡΙΦΘΗΚΑΝ</translation>
        </message>
        <message>
            <source>Scan Configuration QR code</source>
            <translation>Σαρώστε τον κωδικό QR ρυθμίσεων</translation>
        </message>
        <message>
            <source>Are you sure?</source>
            <translation>Είστε σίγουροι;</translation>
        </message>
        <message>
            <source>Yes</source>
            <translation>Ναι</translation>
        </message>
        <message>
            <source>No</source>
            <translation>Όχι</translation>
        </message>
        <message>
            <source>Restart the application?</source>
            <translation>Επανεκκίνηση της εφαρμογής;</translation>
        </message>
        <message>
            <source>Restart</source>
            <translation>Επανεκκίνηση</translation>
        </message>
        <message>
            <source>Reboot the terminal?</source>
            <translation>Επανεκκίνηση του τερματικού;</translation>
        </message>
        <message>
            <source>Shut down the terminal?</source>
            <translation>Τερματισμός λειτουργίας του τερματικού;</translation>
        </message>
        <message>
            <source>Shut down</source>
            <translation>Τερματισμός</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Άκυρο</translation>
        </message>
    </context>
    <context>
        <name>main</name>
        <message>
            <source>UI v%1</source>
            <translation>Διεπαφή v%1</translation>
        </message>
    </context>
    <context>
        <name>Network</name>
        <message>
            <source>General</source>
            <translation>Γενικά</translation>
        </message>
        <message>
            <source>Ethernet</source>
            <translation>Ethernet</translation>
        </message>
        <message>
            <source>Primary Connection</source>
            <translation>Κύρια σύνδεση</translation>
        </message>
        <message>
            <source>Connection State</source>
            <translation>Κατάσταση σύνδεσης</translation>
        </message>
        <message>
            <source>Connectivity</source>
            <translation>Συνδεσιμότητα</translation>
        </message>
        <message>
            <source>Hostname</source>
            <translation>Όνομα συσκευής</translation>
        </message>
        <message>
            <source>Connection Type</source>
            <translation>Τύπος σύνδεσης</translation>
        </message>
        <message>
            <source>Interface</source>
            <translation>Διεπαφή</translation>
        </message>
        <message>
            <source>IPv4 Address</source>
            <translation>Διεύθυνση IPv4</translation>
        </message>
        <message>
            <source>IPv4 Netmask</source>
            <translation>Μάσκα δικτύου IPv4</translation>
        </message>
        <message>
            <source>IPv4 Gateway</source>
            <translation>Πύλη IPv4</translation>
        </message>
        <message>
            <source>IPv4 DNS</source>
            <translation>DNS IPv4</translation>
        </message>
        <message>
            <source>State</source>
            <translation>Κατάσταση</translation>
        </message>
        <message>
            <source>IPv4 DNS#0</source>
            <translation>DNS#0 IPv4</translation>
        </message>
        <message>
            <source>IPv4 DNS#1</source>
            <translation>DNS#1 IPv4</translation>
        </message>
        <message>
            <source>MAC</source>
            <translation>MAC</translation>
        </message>
        <message>
            <source>State Change Reason</source>
            <translation>Αιτία αλλαγής κατάστασης</translation>
        </message>
        <message>
            <source>Configure</source>
            <translation>Ρύθμιση</translation>
        </message>
    </context>
    <context>
        <name>OutOfOrder</name>
        <message>
            <source>The device is Out Of Order</source>
            <translation>Η συσκευή είναι εκτός λειτουργίας</translation>
        </message>
    </context>
    <context>
        <name>OutOfService</name>
        <message>
            <source>The device is currently Out Of Service 
 Please wait for assistance</source>
            <translation>Η συσκευή είναι προσωρινά εκτός υπηρεσίας 
 Παρακαλώ περιμένετε για βοήθεια</translation>
        </message>
    </context>
    <context>
        <name>Region</name>
        <message>
            <source>Locale</source>
            <translation>Τοπικές ρυθμίσεις</translation>
        </message>
        <message>
            <source>Language</source>
            <translation>Γλώσσα</translation>
        </message>
        <message>
            <source>Currency Format</source>
            <translation>Μορφή νομίσματος</translation>
        </message>
        <message>
            <source>Time Format</source>
            <translation>Μορφή ώρας</translation>
        </message>
        <message>
            <source>Timezone</source>
            <translation>Ζώνη ώρας</translation>
        </message>
        <message>
            <source>NTP server</source>
            <translation>Διακομιστής NTP</translation>
        </message>
        <message>
            <source>NTP Active</source>
            <translation>Ενεργό NTP</translation>
        </message>
        <message>
            <source>NTP Synced</source>
            <translation>Συγχρονισμένο NTP</translation>
        </message>
        <message>
            <source>NTP SYNC</source>
            <translation>ΣΥΓΧΡΟΝΙΣΜΟΣ NTP</translation>
        </message>
    </context>
    <context>
        <name>Transaction</name>
        <message>
            <source>Internal Error</source>
            <translation>Εσωτερικό σφάλμα</translation>
        </message>
        <message>
            <source>Please try again</source>
            <translation>Παρακαλώ δοκιμάστε ξανά</translation>
        </message>
        <message>
            <source>The card does not belong to this operator</source>
            <translation>Η κάρτα δεν ανήκει σε αυτόν τον φορέα</translation>
        </message>
        <message>
            <source>The card does not have enough trips</source>
            <translation>Η κάρτα δεν έχει αρκετές διαδρομές</translation>
        </message>
        <message>
            <source>The card does not have sufficient balance</source>
            <translation>Η κάρτα δεν έχει επαρκές υπόλοιπο</translation>
        </message>
        <message>
            <source>The card has already been validated</source>
            <translation>Η κάρτα έχει ήδη επικυρωθεί</translation>
        </message>
        <message>
            <source>The card has expired</source>
            <translation>Η κάρτα έχει λήξει</translation>
        </message>
        <message>
            <source>The card is blocked</source>
            <translation>Η κάρτα είναι αποκλεισμένη</translation>
        </message>
        <message>
            <source>The card is invalid</source>
            <translation>Η κάρτα δεν είναι έγκυρη</translation>
        </message>
        <message>
            <source>The card is not active</source>
            <translation>Η κάρτα δεν είναι ενεργή</translation>
        </message>
        <message>
            <source>The card is not allowed in this route</source>
            <translation>Η κάρτα δεν επιτρέπεται σε αυτή τη διαδρομή</translation>
        </message>
        <message>
            <source>The product is blocked</source>
            <translation>Το προϊόν είναι αποκλεισμένο</translation>
        </message>
        <message>
            <source>The product is not yet active</source>
            <translation>Το προϊόν δεν είναι ακόμη ενεργό</translation>
        </message>
        <message>
            <source>The ticket does not belong to this operator</source>
            <translation>Το εισιτήριο δεν ανήκει σε αυτόν τον φορέα</translation>
        </message>
        <message>
            <source>The ticket has already been validated</source>
            <translation>Το εισιτήριο έχει ήδη επικυρωθεί</translation>
        </message>
        <message>
            <source>The ticket has an invalid passenger profile</source>
            <translation>Το εισιτήριο έχει μη έγκυρο προφίλ επιβάτη</translation>
        </message>
        <message>
            <source>The ticket has expired</source>
            <translation>Το εισιτήριο έχει λήξει</translation>
        </message>
        <message>
            <source>The ticket has invalid timestamp</source>
            <translation>Το εισιτήριο έχει μη έγκυρη χρονοσήμανση</translation>
        </message>
        <message>
            <source>The ticket is invalid</source>
            <translation>Το εισιτήριο δεν είναι έγκυρο</translation>
        </message>
        <message>
            <source>The ticket is not allowed in this axis</source>
            <translation>Το εισιτήριο δεν επιτρέπεται σε αυτόν τον άξονα</translation>
        </message>
        <message>
            <source>The ticket is not allowed in this route</source>
            <translation>Το εισιτήριο δεν επιτρέπεται σε αυτή τη διαδρομή</translation>
        </message>
        <message>
            <source>The ticket is not allowed in this zone</source>
            <translation>Το εισιτήριο δεν επιτρέπεται σε αυτή τη ζώνη</translation>
        </message>
        <message>
            <source>The ticket is not yet active</source>
            <translation>Το εισιτήριο δεν είναι ακόμη ενεργό</translation>
        </message>
        <message>
            <source>This card can no longer be used</source>
            <translation>Αυτή η κάρτα δεν μπορεί πλέον να χρησιμοποιηθεί</translation>
        </message>
        <message>
            <source>Unknown Error</source>
            <translation>Άγνωστο σφάλμα</translation>
        </message>
    </context>
    <context>
        <name>Unregistered</name>
        <message>
            <source>Unregistered device</source>
            <translation>Μη καταχωρημένη συσκευή</translation>
        </message>
    </context>
    <context>
        <name>Update</name>
        <message>
            <source>Software Update</source>
            <translation>Ενημέρωση λογισμικού</translation>
        </message>
        <message>
            <source>Status</source>
            <translation>Κατάσταση</translation>
        </message>
        <message>
            <source>System Version</source>
            <translation>Έκδοση συστήματος</translation>
        </message>
        <message>
            <source>None</source>
            <translation>Καμία</translation>
        </message>
        <message>
            <source>Pending Version</source>
            <translation>Διαθέσιμη έκδοση</translation>
        </message>
        <message>
            <source>Progress</source>
            <translation>Πρόοδος</translation>
        </message>
        <message>
            <source>Check</source>
            <translation>Έλεγχος</translation>
        </message>
        <message>
            <source>Install</source>
            <translation>Εγκατάσταση</translation>
        </message>
        <message>
            <source>Error</source>
            <translation>Σφάλμα</translation>
        </message>
        <message>
            <source>Install version %1?</source>
            <translation>Εγκατάσταση της έκδοσης %1;</translation>
        </message>
    </context>
    <context>
        <name>Validator</name>
        <message>
            <source>Yes</source>
            <translation>Ναι</translation>
        </message>
        <message>
            <source>No</source>
            <translation>Όχι</translation>
        </message>
        <message>
            <source>Validator</source>
            <translation>Επικυρωτής</translation>
        </message>
        <message>
            <source>Serial Number</source>
            <translation>Σειριακός αριθμός</translation>
        </message>
        <message>
            <source>Vehicle</source>
            <translation>Όχημα</translation>
        </message>
        <message>
            <source>Version</source>
            <translation>Έκδοση</translation>
        </message>
        <message>
            <source>Status</source>
            <translation>Κατάσταση</translation>
        </message>
        <message>
            <source>Reason</source>
            <translation>Αιτία</translation>
        </message>
        <message>
            <source>RFID</source>
            <translation>RFID</translation>
        </message>
        <message>
            <source>Firmware</source>
            <translation>Υλικολογισμικό</translation>
        </message>
        <message>
            <source>Model</source>
            <translation>Μοντέλο</translation>
        </message>
        <message>
            <source>UID</source>
            <translation>UID</translation>
        </message>
        <message>
            <source>State</source>
            <translation>Κατάσταση</translation>
        </message>
        <message>
            <source>Error</source>
            <translation>Σφάλμα</translation>
        </message>
        <message>
            <source>Configure</source>
            <translation>Ρύθμιση</translation>
        </message>
        <message>
            <source>Barcode</source>
            <translation>Barcode</translation>
        </message>
        <message>
            <source>Active</source>
            <translation>Ενεργό</translation>
        </message>
        <message>
            <source>Enabled</source>
            <translation>Ενεργοποιημένο</translation>
        </message>
        <message>
            <source>SAM</source>
            <translation>SAM</translation>
        </message>
        <message>
            <source>Slot</source>
            <translation>Υποδοχή</translation>
        </message>
        <message>
            <source>Name</source>
            <translation>Όνομα</translation>
        </message>
        <message>
            <source>Mode</source>
            <translation>Λειτουργία</translation>
        </message>
        <message>
            <source>Unlocked</source>
            <translation>Ξεκλείδωτο</translation>
        </message>
        <message>
            <source>Production</source>
            <translation>Παραγωγή</translation>
        </message>
    </context>
    <context>
        <name>ValidatorConfig</name>
        <message>
            <source>Validator Configuration</source>
            <translation>Ρυθμίσεις επικυρωτή</translation>
        </message>
        <message>
            <source>OBC URL</source>
            <translation>URL OBC</translation>
        </message>
        <message>
            <source>Passback Time (sec)</source>
            <translation>Χρόνος passback (δευτ.)</translation>
        </message>
        <message>
            <source>Shutdown Delay (sec)</source>
            <translation>Καθυστέρηση τερματισμού (δευτ.)</translation>
        </message>
        <message>
            <source>The delay, in seconds, after which the system
will start the shutdown sequence, providing that
the ignition has been turned off (max=900 sec).</source>
            <translation>Η καθυστέρηση, σε δευτερόλεπτα, μετά την οποία
το σύστημα ξεκινά τον τερματισμό, εφόσον
η ανάφλεξη έχει κλείσει (μέγιστο=900 δευτ.).</translation>
        </message>
        <message>
            <source>QR Passback Enabled</source>
            <translation>Ενεργό passback QR</translation>
        </message>
        <message>
            <source>Show Error Description</source>
            <translation>Εμφάνιση περιγραφής σφάλματος</translation>
        </message>
        <message>
            <source>If enabled, a full error description will
be displayed in the 'Out-of-Order' screen
instead of just an error code.</source>
            <translation>Αν είναι ενεργό, η οθόνη 'Εκτός λειτουργίας'
δείχνει την πλήρη περιγραφή του σφάλματος
και όχι μόνο τον κωδικό του.</translation>
        </message>
        <message>
            <source>Back</source>
            <translation>Πίσω</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>Αποθήκευση</translation>
        </message>
    </context>
    <context>
        <name>manager::Board</name>
        <message>
            <source>Display</source>
            <translation>Οθόνη</translation>
        </message>
        <message>
            <source>FTDI</source>
            <translation>FTDI</translation>
        </message>
        <message>
            <source>mPCIe #1</source>
            <translation>mPCIe #1</translation>
        </message>
        <message>
            <source>mPCIe #2</source>
            <translation>mPCIe #2</translation>
        </message>
        <message>
            <source>QR Reader</source>
            <translation>Αναγνώστης QR</translation>
        </message>
        <message>
            <source>RFID Reader</source>
            <translation>Αναγνώστης RFID</translation>
        </message>
        <message>
            <source>Touch</source>
            <translation>Οθόνη αφής</translation>
        </message>
        <message>
            <source>USB Host</source>
            <translation>Θύρα USB</translation>
        </message>
        <message>
            <source>USB Hub</source>
            <translation>Διανομέας USB</translation>
        </message>
    </context>
</TS>